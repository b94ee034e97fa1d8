# From QUORVEL_RELEASE_DATE (YYYY-MM-DD): QUORVEL_COPYRIGHT_YEAR (from 2026,
# the first release's year, to the release's), and
# QUORVEL_RELEASE_EPOCH, the date's midnight UTC in seconds since 1970,
# counted here (days from the civil date) so that no clock or time zone of
# the building machine enters it.
if(NOT QUORVEL_RELEASE_DATE MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "QUORVEL_RELEASE_DATE must be YYYY-MM-DD, not '${QUORVEL_RELEASE_DATE}'")
endif()
# The years since the first release, 2026.
if(CMAKE_MATCH_1 STREQUAL "2026")
    set(QUORVEL_COPYRIGHT_YEAR 2026)
else()
    set(QUORVEL_COPYRIGHT_YEAR 2026-${CMAKE_MATCH_1})
endif()
set(year ${CMAKE_MATCH_1})
set(month ${CMAKE_MATCH_2})
set(day ${CMAKE_MATCH_3})
string(REGEX REPLACE "^0" "" month "${month}")  # math would read 08 as octal
string(REGEX REPLACE "^0" "" day "${day}")
if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
endif()
math(EXPR era "${year} / 400")
math(EXPR year_of_era "${year} - ${era} * 400")
if(month GREATER 2)
    math(EXPR shifted_month "${month} - 3")
else()
    math(EXPR shifted_month "${month} + 9")
endif()
math(EXPR day_of_year "(153 * ${shifted_month} + 2) / 5 + ${day} - 1")
math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
math(EXPR QUORVEL_RELEASE_EPOCH "(${era} * 146097 + ${day_of_era} - 719468) * 86400")
