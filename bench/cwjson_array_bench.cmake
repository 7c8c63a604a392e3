nk_add_bench(cwjson_array_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cwjson_array_bench.cpp
    LIBS nk_drivers)
