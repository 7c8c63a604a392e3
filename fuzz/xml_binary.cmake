nk_add_fuzz_target(xml_binary_fuzz ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/xml_binary.cpp
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/xml_binary LIBS nk_core)
