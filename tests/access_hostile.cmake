# Every job of the job manager against the hostile device: a binary of its
# own, its cells dealt to four instances that ctest runs as shards side by
# side.
nk_add_unit_test(hostile_job_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/access/hostile_job_matrix.cpp
    LIBS nk_access nk_operations nk_driver_test_support nk_test_support
    SHARDS 4)
