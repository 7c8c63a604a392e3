# The hostile-device matrix runs its cells side by side for most of a minute:
# a binary of its own keeps it off the drivers' shards, and its cells are
# dealt to four instances that ctest runs as shards side by side.
nk_add_unit_test(hostile_device_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/drivers/hostile_device_matrix.cpp
    LIBS nk_drivers nk_driver_test_support nk_test_support
    SHARDS 4)
