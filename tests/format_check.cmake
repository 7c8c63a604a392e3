# Layout: every C++ file of the source folders as .clang-format lays it out.
# Reads the files only; on a difference it lists them (`make format` fixes them).
# Without clang-format 14 the check is reported as skipped, with the reason.
find_program(NK_CLANG_FORMAT NAMES clang-format-14 clang-format)
add_test(NAME format_check
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/format.sh --check --clang-format "${NK_CLANG_FORMAT}")
set_tests_properties(format_check PROPERTIES LABELS unit SKIP_RETURN_CODE 77)
nk_test_timeout(format_check)
