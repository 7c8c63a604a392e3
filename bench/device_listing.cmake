# The main window's listing of discovered records at 100 and 1,000 records, of
# 1,000 WS-Discovery replies with 60,000-byte names against short ones, and
# the dispatcher registry's Clear with 50 device dispatchers against an empty
# one, under its own X server.
nk_add_gui_bench(device_listing_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/device_listing_bench.cpp LIBS nk_gui)
