nk_add_bench(http_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/http_bench.cpp LIBS nk_access nk_netlab nk_test_support)
