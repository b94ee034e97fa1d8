# Writes the Debian copyright file, in the machine-readable form, from
# LICENSE, so that the licence text stands in one place.
file(READ "${LICENSE}" text)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" holder "${text}")
set(holder "${CMAKE_MATCH_1}")
# The permission and the disclaimer, each line indented, blank lines as " .".
string(REGEX REPLACE "^.*${holder}\n\n" "" grant "${text}")
string(REGEX REPLACE "\n+$" "" grant "${grant}")
string(REPLACE "\n\n" "\n.\n" grant "${grant}")
string(REPLACE "\n" "\n " grant "${grant}")
file(WRITE "${OUTPUT}" "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: quorvel

Files: *
Copyright: ${holder}
License: ISC

License: ISC
 ${grant}
")
