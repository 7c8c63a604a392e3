# The device grid with 5,000 rows under its own X server: fill, filter, sort
# and a one-row toggle against a plain wxGrid doing the same writes in one batch.
nk_add_gui_bench(custom_grid_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/custom_grid_bench.cpp LIBS nk_gui_components)
