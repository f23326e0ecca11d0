# Runs clang-tidy (CLANG_TIDY, with the words of ARGUMENTS, a list) and passes on what it
# says but the count of warnings it generated and suppressed in system headers, one line
# per file, which reads like findings in a run that found none. Its status is the script's.
# Run with cmake -P.
execute_process(COMMAND ${CLANG_TIDY} ${ARGUMENTS}
    RESULT_VARIABLE status OUTPUT_VARIABLE findings ERROR_VARIABLE said)
string(REGEX REPLACE "(^|\n)[0-9]+ warnings? generated\\." "" said "${said}")
string(STRIP "${said}" said)
if(NOT findings STREQUAL "")
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "${findings}")
endif()
if(NOT said STREQUAL "")
    message("${said}")
endif()
if(NOT status EQUAL 0)
    message(FATAL_ERROR "clang-tidy failed: ${status}")
endif()
