# StartFind to each family's first probe on the wire with 1-4 adapters, and an
# ONVIF reply to OnDeviceFound with a 500-row ARP table against an empty one.
nk_add_bench(all_families_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/all_families_bench.cpp
             LIBS nk_discovery nk_netlab nk_test_support)
