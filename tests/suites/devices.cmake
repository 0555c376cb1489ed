# Disks and shared LUNs, poll results, performance-log entries and the inventory JSON export.

qorva_test(DevicesTests LABEL devices LIBS QorvaTargets qorva_test_targets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/DataObjects/SharedClusterStorageTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/DataObjects/DeviceTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/DataObjects/DevicesTesting.cpp
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/Entries/PLogEntryTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/Messaging/PollResultsTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/Collecting/Inventory/InventoryExportTests.cpp)
