# The changelogs' dates, from the day arithmetic of packaging/changelog.cmake, against
# dates whose weekdays are known. Run with cmake -P.
include(${CMAKE_CURRENT_LIST_DIR}/../packaging/changelog.cmake)

set(failures 0)
foreach(case IN ITEMS
        "1970-01-01=Thu, 01 Jan 1970 00:00:00 +0000"
        "2000-02-29=Tue, 29 Feb 2000 00:00:00 +0000"
        "2000-03-01=Wed, 01 Mar 2000 00:00:00 +0000"
        "2026-12-24=Thu, 24 Dec 2026 00:00:00 +0000")
    string(REPLACE "=" ";" case "${case}")
    list(GET case 0 date)
    list(GET case 1 expected)
    format_date(${date} "%a, %d %b %Y %H:%M:%S +0000" formatted)
    if(NOT formatted STREQUAL expected)
        message(SEND_ERROR "${date}: ${formatted}, where ${expected} is right")
        math(EXPR failures "${failures} + 1")
    endif()
endforeach()
# A caller's SOURCE_DATE_EPOCH is left as it was.
set(ENV{SOURCE_DATE_EPOCH} 12345)
format_date(2000-01-01 "%Y" ignored)
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "12345")
    message(SEND_ERROR "SOURCE_DATE_EPOCH changed to $ENV{SOURCE_DATE_EPOCH}")
endif()
