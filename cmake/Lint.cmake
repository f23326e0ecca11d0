# Static checks as build targets: tidy (clang-tidy), cppcheck, format-check (clang-format),
# man-check (mandoc), shell-check (shellcheck), python-check (pyflakes), and lint for all of
# them. Each fails the build on the first finding.
find_program(CLANG_TIDY_EXE NAMES clang-tidy clang-tidy-14 REQUIRED)
find_program(CPPCHECK_EXE NAMES cppcheck REQUIRED)
find_program(CLANG_FORMAT_EXE NAMES clang-format clang-format-14 REQUIRED)
find_program(MANDOC_EXE NAMES mandoc REQUIRED)
find_program(SHELLCHECK_EXE NAMES shellcheck REQUIRED)
find_program(PYFLAKES_EXE NAMES pyflakes3 pyflakes REQUIRED)

set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

file(GLOB lint_program_sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/lib/*.cpp)
# clang-tidy reads how each file is compiled here, so only this platform's files.
if(WIN32)
    list(FILTER lint_program_sources EXCLUDE REGEX "-posix\\.cpp$")
else()
    list(FILTER lint_program_sources EXCLUDE REGEX "-windows\\.cpp$")
endif()
file(GLOB_RECURSE lint_format_sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/lib/*.[ch]pp ${PROJECT_SOURCE_DIR}/lib/*.h
    ${PROJECT_SOURCE_DIR}/tests/*.cpp ${PROJECT_SOURCE_DIR}/tests/*.h
    ${PROJECT_SOURCE_DIR}/fuzz/*.cpp ${PROJECT_SOURCE_DIR}/bench/*.cpp)

add_custom_target(tidy
    COMMAND ${CMAKE_COMMAND} -DCLANG_TIDY=${CLANG_TIDY_EXE}
            "-DARGUMENTS=-p;${PROJECT_BINARY_DIR};--quiet;${lint_program_sources}"
            -P ${PROJECT_SOURCE_DIR}/cmake/clang-tidy-quietly.cmake
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "clang-tidy over src and lib"
    VERBATIM)

add_custom_target(cppcheck
    COMMAND ${CPPCHECK_EXE} --enable=warning,style,performance,portability --std=c++20
            --inline-suppr --error-exitcode=1 --quiet -I lib src lib
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "cppcheck over src and lib"
    VERBATIM)

add_custom_target(format-check
    COMMAND ${CLANG_FORMAT_EXE} --dry-run --Werror ${lint_format_sources}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "clang-format, checking only"
    VERBATIM)

add_custom_target(man-check
    COMMAND ${MANDOC_EXE} -Tlint -W all ${PROJECT_SOURCE_DIR}/doc/dallyfeed.1
    COMMENT "mandoc, checking the manual page"
    VERBATIM)

# The scripts of .ci/ (its folders too), tools/ and bench/, shell or Python, known by
# their #! line.
file(GLOB_RECURSE lint_ci_scripts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/.ci/*)
file(GLOB lint_scripts CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/tools/* ${PROJECT_SOURCE_DIR}/bench/*)
list(APPEND lint_scripts ${lint_ci_scripts})
file(GLOB_RECURSE lint_python_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/*.py)
list(FILTER lint_python_sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/build/")
set(lint_shell_scripts)
foreach(script IN LISTS lint_scripts)
    file(STRINGS ${script} interpreter LIMIT_COUNT 1)
    if(interpreter MATCHES "^#!.*[/ ](ba)?sh$")
        list(APPEND lint_shell_scripts ${script})
    elseif(interpreter MATCHES "^#!.*[/ ]python3?$")
        list(APPEND lint_python_sources ${script})
    endif()
endforeach()
list(REMOVE_DUPLICATES lint_python_sources)
add_custom_target(shell-check
    COMMAND ${SHELLCHECK_EXE} ${lint_shell_scripts}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "shellcheck over the CI scripts and tools"
    VERBATIM)

add_custom_target(python-check
    COMMAND ${PYFLAKES_EXE} ${lint_python_sources}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "pyflakes over the tests, the benchmark and the tools in Python"
    VERBATIM)

add_custom_target(lint DEPENDS tidy cppcheck format-check man-check shell-check python-check)
