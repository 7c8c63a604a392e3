nk_add_fuzz_target(dvr_reply_fuzz ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/dvr_reply.cpp
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/dvr_reply LIBS nk_drivers)
