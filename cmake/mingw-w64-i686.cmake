# Cross-builds for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686-posix),
# tested under 32-bit wine (Debian's wine32, the i386 architecture added).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUORVEL_MINGW i686-w64-mingw32)
set(QUORVEL_WINEARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
