nk_add_bench(fw_bundle_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fw_bundle_bench.cpp LIBS nk_core)
