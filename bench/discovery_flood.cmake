# The program's window answered by a flood of 0, 10,000 and 100,000
# discovery replies in a lab namespace, on the benchmark's X server: listing
# time and longest event-loop stall per the search without a flood, memory
# per row; needs root, says so and exits 0 otherwise.
nk_add_gui_bench(discovery_flood_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/discovery_flood_bench.cpp
                 LIBS nk_e2e_support)
