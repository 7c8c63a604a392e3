# Late rows and a title click in the main window's table of 20,000 rows sorted
# by name, with 5,000 scattered rows checked against none, under its own X
# server.
nk_add_gui_bench(checked_rows_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/checked_rows_bench.cpp LIBS nk_gui)
