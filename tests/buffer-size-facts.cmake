# The buffer sizes that README.md and the newest NEWS.md entry give, against the constant
# in src/dallyfeed.cpp: the size input is read in, and the longest line that leaves in one
# write with the newline held in front of it, one byte less. Run with cmake -P.
set(top ${CMAKE_CURRENT_LIST_DIR}/..)
file(STRINGS ${top}/src/dallyfeed.cpp definition
    REGEX "^constexpr std::size_t stream_buffer_size = std::size_t{[0-9]+} \\* 1024;$")
if(NOT definition MATCHES "{([0-9]+)}")
    message(FATAL_ERROR "src/dallyfeed.cpp defines no stream_buffer_size in KiB")
endif()
set(kib ${CMAKE_MATCH_1})
math(EXPR longest "${kib} * 1024 - 1")
# The longest line as the documents write it, with a comma between each three digits.
set(digits ${longest})
set(longest "")
while(digits MATCHES "^([0-9]+)([0-9][0-9][0-9])$")
    set(longest ",${CMAKE_MATCH_2}${longest}")
    set(digits ${CMAKE_MATCH_1})
endwhile()
set(longest "${digits}${longest}")

file(READ ${top}/README.md readme)
file(READ ${top}/NEWS.md news)
# The newest entry alone: older ones tell of their own versions.
string(FIND "${news}" "\n## " start)
math(EXPR start "${start} + 4")
string(SUBSTRING "${news}" ${start} -1 news)
string(FIND "${news}" "\n## " end)
string(SUBSTRING "${news}" 0 ${end} news)
foreach(document IN ITEMS README.md NEWS.md)
    if(document STREQUAL "README.md")
        set(text "${readme}")
    else()
        set(text "${news}")
    endif()
    # Words may wrap at any blank.
    string(REGEX REPLACE "[ \n]+" " " text "${text}")
    foreach(fact IN ITEMS "read ${kib} KiB at a time" "up to ${longest} bytes")
        string(FIND "${text}" "${fact}" at)
        if(at EQUAL -1)
            message(SEND_ERROR "${document} does not say \"${fact}\", as the program's "
                "${kib} KiB buffer makes it")
        endif()
    endforeach()
endforeach()
