# The program's window searching 1 to 2,000 simulated devices on 1 to 4
# adapters in lab namespaces (its own process per configuration, on the
# benchmark's X server), and two 200-device batches against their
# parallelism limits; needs root, says so and exits 0 otherwise.
nk_add_gui_bench(search_scale_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/search_scale_bench.cpp
                 LIBS nk_gui nk_gui_components nk_netlab nk_test_support)
target_compile_definitions(search_scale_bench PRIVATE NK_BENCH_OUTPUT_DIR="${CMAKE_BINARY_DIR}/bench")
