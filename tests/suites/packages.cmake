# Package manifests, their type tables, the package file and its writer, read back by an outside
# reader (tests/FileFormats/Zelvan/read_package.py with the openssl command); the RSA-OAEP key wrap.

set(QORVA_PACKAGE_SUPPORT ${PROJECT_SOURCE_DIR}/tests/FileFormats/Zelvan/PackageTestSupport.cpp)

# build/qorva_packageprobe [--metafile=FILE] [--zelvan] OUT ASSET FILE...
add_executable(qorva_packageprobe ${PROJECT_SOURCE_DIR}/tests/FileFormats/Zelvan/PackageProbe.cpp)
target_link_libraries(qorva_packageprobe PRIVATE QorvaFileFormats Threads::Threads)
target_include_directories(qorva_packageprobe PRIVATE ${PROJECT_SOURCE_DIR}/tests)
set_target_properties(qorva_packageprobe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

qorva_test(PackageRsaOaepTests LABEL packages LIBS QorvaCore qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/Core/Crypto/RsaOaepTests.cpp
  ${QORVA_PACKAGE_SUPPORT})

qorva_test(PackageTypesTests LABEL packages LIBS QorvaFileFormats qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/FileFormats/Zelvan/ManifestTypesTests.cpp
  ${QORVA_PACKAGE_SUPPORT})

qorva_test(PackageManifestTests LABEL packages LIBS QorvaFileFormats qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/FileFormats/Zelvan/ManifestFileTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/FileFormats/Zelvan/ZelvanManifestTests.cpp
  ${QORVA_PACKAGE_SUPPORT})

qorva_test(PackageFileTests LABEL packages LIBS QorvaFileFormats qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/FileFormats/Zelvan/PackageFileTests.cpp
  ${QORVA_PACKAGE_SUPPORT})

# The probe under a grid of low open-file limits and processor counts is a whole-process check of
# the descriptor budget, twelve packages of 3,000 files after a 96 MiB log: the normal tree runs
# it; the sanitizer trees, where it alone would take a quarter of the run, leave it out, as they
# leave out the first run. The budget's plan and the failures it guards against run in-process
# under the sanitizers (EntryCompressAhead's plan table, the unreadable entry, the file limit).
set(QORVA_PACKAGE_WRITER_FILTER "*")
if(QORVA_SANITIZE OR QORVA_TSAN)
  set(QORVA_PACKAGE_WRITER_FILTER "-PackageProbeTest.ManyFilesUnderLowOpenFileLimits*")
endif()
# The probe's grid takes eight minutes on two cores shared with four busy processes, and twice
# that beside more load: the time-out leaves it room.
qorva_test(PackageWriterTests LABEL packages TIMEOUT 2700 FILTER "${QORVA_PACKAGE_WRITER_FILTER}" LIBS QorvaFileFormats qorva_test_support SOURCES
  ${PROJECT_SOURCE_DIR}/tests/FileFormats/Zelvan/ZelvanWriterTests.cpp
  ${QORVA_PACKAGE_SUPPORT})
target_compile_definitions(PackageWriterTests PRIVATE QORVA_PACKAGE_PROBE="$<TARGET_FILE:qorva_packageprobe>")
add_dependencies(PackageWriterTests qorva_packageprobe)

# The outside reader's script is found through the source tree the tests were built from.
foreach(target PackageRsaOaepTests PackageTypesTests PackageManifestTests PackageFileTests PackageWriterTests)
  target_compile_definitions(${target} PRIVATE QORVA_PACKAGE_TEST_SOURCE="${PROJECT_SOURCE_DIR}/tests")
endforeach()
