nk_add_fuzz_target(xml_parse_fuzz ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/xml_parse.cpp
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/xml LIBS nk_core)
