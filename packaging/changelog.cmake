# The packages' changelogs, made from NEWS.md at configure time: a Debian changelog and
# an RPM %changelog. NEWS.md has one "## VERSION (YYYY-MM-DD)" heading per release, then
# paragraphs and "- " items, continued on lines indented by two blanks.
#
# news_changelogs(NEWS MAINTAINER DEBIAN_OUT RPM_OUT RPM_RELEASE) writes both, and fails
# unless the newest heading names PROJECT_VERSION.

# Formats midnight UTC of a YYYY-MM-DD date: string(TIMESTAMP) formats the time that
# SOURCE_DATE_EPOCH gives, so the date becomes seconds since 1970 (days from the civil
# date, by the era arithmetic of the proleptic Gregorian calendar).
function(format_date date format out)
    string(REGEX MATCH "^([0-9]+)-0*([0-9]+)-0*([0-9]+)$" ignored ${date})
    set(year ${CMAKE_MATCH_1})
    set(month ${CMAKE_MATCH_2})
    set(day ${CMAKE_MATCH_3})
    if(month LESS_EQUAL 2)
        math(EXPR year "${year} - 1")
        math(EXPR month "${month} + 9")
    else()
        math(EXPR month "${month} - 3")
    endif()
    math(EXPR era "${year} / 400")
    math(EXPR year_of_era "${year} - ${era} * 400")
    math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
    math(EXPR day_of_era
         "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
    math(EXPR seconds "(${era} * 146097 + ${day_of_era} - 719468) * 86400")
    set(caller_epoch "$ENV{SOURCE_DATE_EPOCH}")
    set(ENV{SOURCE_DATE_EPOCH} ${seconds})
    string(TIMESTAMP formatted "${format}" UTC)
    if(caller_epoch STREQUAL "")
        unset(ENV{SOURCE_DATE_EPOCH})
    else()
        set(ENV{SOURCE_DATE_EPOCH} "${caller_epoch}")
    endif()
    set(${out} "${formatted}" PARENT_SCOPE)
endfunction()

function(news_changelogs news maintainer debian_out rpm_out rpm_release)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${news})
    file(READ ${news} text)
    # CMake lists are split at semicolons: keep the text's own out of their way.
    string(REPLACE ";" "<semicolon>" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")

    set(versions "")
    set(entry "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^## ([^ ]+) \\(([0-9]+-[0-9]+-[0-9]+)\\)$")
            set(entry ${CMAKE_MATCH_1})
            list(APPEND versions ${entry})
            set(date_${entry} ${CMAKE_MATCH_2})
            set(debian_${entry} "")
            set(rpm_${entry} "")
            set(open FALSE)
        elseif(entry STREQUAL "")
            continue()
        elseif(line MATCHES "^- (.*)$" OR (NOT open AND line MATCHES "^[^ ]"))
            # An item, or a paragraph, which becomes an item of its own.
            string(REGEX REPLACE "^- " "" item "${line}")
            string(APPEND debian_${entry} "\n  * ${item}")
            string(APPEND rpm_${entry} "\n- ${item}")
            set(open TRUE)
        elseif(open AND line MATCHES "^ *(.+)$")
            string(APPEND debian_${entry} "\n    ${CMAKE_MATCH_1}")
            string(APPEND rpm_${entry} "\n  ${CMAKE_MATCH_1}")
        else()
            set(open FALSE)
        endif()
    endforeach()

    list(GET versions 0 newest)
    if(NOT newest STREQUAL PROJECT_VERSION)
        message(FATAL_ERROR "${news}: the newest entry is ${newest}, "
                            "but project() gives version ${PROJECT_VERSION}")
    endif()

    set(debian "")
    set(rpm "")
    foreach(version IN LISTS versions)
        format_date(${date_${version}} "%a, %d %b %Y %H:%M:%S +0000" rfc2822)
        format_date(${date_${version}} "%a %b %d %Y" rpm_date)
        string(APPEND debian "${PROJECT_NAME} (${version}) unstable<semicolon> urgency=medium\n"
                             "${debian_${version}}\n\n -- ${maintainer}  ${rfc2822}\n\n")
        string(APPEND rpm "* ${rpm_date} ${maintainer} - ${version}-${rpm_release}"
                          "${rpm_${version}}\n\n")
    endforeach()
    string(REPLACE "<semicolon>" ";" debian "${debian}")
    string(REPLACE "<semicolon>" ";" rpm "${rpm}")
    string(STRIP "${debian}" debian)
    string(STRIP "${rpm}" rpm)
    file(WRITE ${debian_out} "${debian}\n")
    file(WRITE ${rpm_out} "${rpm}\n")
endfunction()
