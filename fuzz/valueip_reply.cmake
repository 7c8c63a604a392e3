nk_add_fuzz_target(valueip_reply_fuzz ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/valueip_reply.cpp
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/valueip_reply LIBS nk_drivers)
