nk_add_fuzz_target(family_reply_fuzz ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/family_reply.cpp
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/family_reply LIBS nk_discovery)
