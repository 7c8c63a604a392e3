# The main window following 20 firmware runs whose drivers report flashing
# progress and the reboot countdown once a second, against the same window
# idle: the longest stall of its event loop.
nk_add_gui_bench(firmware_runs_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/firmware_runs_bench.cpp LIBS nk_gui)
