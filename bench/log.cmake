nk_add_bench(log_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/log_bench.cpp LIBS nk_core)
