# The device list export of 5,000 rows under its own X server, against a plain
# stream writing the same bytes.
nk_add_gui_bench(csv_export_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/csv_export_bench.cpp LIBS nk_gui_components)
