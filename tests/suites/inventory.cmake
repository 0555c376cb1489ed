# The inventory data objects: machines with their records and network interfaces, anonymised
# names, and the description reader the inventory_forms probe shares.
qorva_test(InventoryTests LABEL inventory LIBS QorvaTargets SOURCES
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/DataObjects/AnonNameTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/DataObjects/NetworkInterfaceTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/DataObjects/RunningProcessTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/DataObjects/CustomValueFormsTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/DataObjects/MachineTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/DataObjects/InventoryBuilderTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/DataObjects/FormsConcurrencyTests.cpp
  ${PROJECT_SOURCE_DIR}/tests/TargetFramework/DataObjects/DataObjectTesting.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/InventoryBuilder.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/InventoryDocuments.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/XmlArtifacts.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/Subprocess.cpp
  ${PROJECT_SOURCE_DIR}/tests/Support/TestFiles.cpp)
# The stored forms and the description beside the tests.
target_compile_definitions(InventoryTests PRIVATE
  QORVA_INVENTORY_FILES="${PROJECT_SOURCE_DIR}/tests/TargetFramework/DataObjects/inventory")
