nk_add_fuzz_target(progress_stream_fuzz ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/progress_stream.cpp
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/progress_stream LIBS nk_access)
