# The inventory forms of machines described in a JSON file (a probe, not a measurement).
qorva_bench(inventory_forms
  SOURCES
    ${PROJECT_SOURCE_DIR}/bench/inventory_forms.cpp
    ${PROJECT_SOURCE_DIR}/tests/Support/InventoryBuilder.cpp
    ${PROJECT_SOURCE_DIR}/tests/Support/InventoryDocuments.cpp
  LIBS QorvaTargets)
target_include_directories(inventory_forms PRIVATE ${PROJECT_SOURCE_DIR}/tests)
