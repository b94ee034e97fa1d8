# The version and the release date are set once, in CMakeLists.txt; the two
# texts that must repeat them by hand agree: CHANGELOG.md has an entry for
# this version on this date, and LICENSE names its year (last, after the
# first release's: 2026-2027).
# Usage: cmake -DVERSION=... -DDATE=... -DSOURCE=... -P release_date_test.cmake
file(READ "${SOURCE}/CHANGELOG.md" changelog)
string(FIND "${changelog}" "\n## [${VERSION}] - ${DATE}\n" at)
if(at EQUAL -1)
    message(FATAL_ERROR "CHANGELOG.md has no entry \"## [${VERSION}] - ${DATE}\"")
endif()
string(SUBSTRING "${DATE}" 0 4 year)
file(READ "${SOURCE}/LICENSE" licence)
if(NOT licence MATCHES "Copyright \\(c\\) ([0-9]+-)?${year} ")
    message(FATAL_ERROR "LICENSE does not name the release's year, ${year}")
endif()
message(STATUS "version ${VERSION} of ${DATE}: CHANGELOG.md and LICENSE agree")
