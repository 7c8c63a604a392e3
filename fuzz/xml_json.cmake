nk_add_fuzz_target(xml_json_fuzz ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/xml_json.cpp
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/xml_json LIBS nk_core)
