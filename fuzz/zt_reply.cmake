nk_add_fuzz_target(zt_reply_fuzz ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/zt_reply.cpp
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/zt_reply LIBS nk_discovery)
