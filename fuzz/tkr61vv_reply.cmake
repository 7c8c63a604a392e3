nk_add_fuzz_target(tkr61vv_reply_fuzz ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/tkr61vv_reply.cpp
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/tkr61vv_reply LIBS nk_drivers)
