nk_add_bench(dvr_upload_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/dvr_upload_bench.cpp LIBS nk_drivers nk_netlab nk_test_support)
