# A burst of 500 search replies of the maker's binary protocol in a lab
# namespace: devices found and reply latency against a plain socket.
nk_add_bench(zt_discovery_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/zt_discovery_bench.cpp
             LIBS nk_discovery nk_netlab nk_test_support)
