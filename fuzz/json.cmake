nk_add_fuzz_target(json_document_fuzz ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/json_document.cpp
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/json LIBS nk_drivers)
