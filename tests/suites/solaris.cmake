# Pure parsers of the Solaris back-end: the storage listings of the disk discovery (df, iostat,
# ZFS, Veritas, path_to_inst, cldevice), the per-poll iostat, dladm and vmstat lines and the
# inventory texts (dladm, kstat, prtconf).

qorva_test(SolarisParseTests LABEL solaris LIBS QorvaCollecting SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Solaris/Parse/SolarisStorageListingTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Unix/Solaris/Parse/SolarisPollInventoryParseTests.cpp)
