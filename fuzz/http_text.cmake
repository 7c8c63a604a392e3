nk_add_fuzz_target(http_text_fuzz ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/http_text.cpp
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/http_text LIBS nk_drivers)
