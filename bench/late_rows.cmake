# Rows completed after the listing, placed into a sorted and an unsorted
# device grid of 2,000 and 20,000 rows, and a listing of 40,000 rows in steps
# under a sort mark against the same listing unsorted, under its own X server.
nk_add_gui_bench(late_rows_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/late_rows_bench.cpp LIBS nk_gui)
