# Shared by the Windows toolchain files: Debian's mingw-w64 for
# QUORVEL_MINGW (its posix-threads compiler), and the tests run under wine
# in a prefix of the build tree's own, so that nothing touches the home
# directory; WINEARCH as QUORVEL_WINEARCH says.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${QUORVEL_MINGW}-gcc-posix)  # googletest enables C too
set(CMAKE_CXX_COMPILER ${QUORVEL_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVEL_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVEL_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static: the executables need nothing beside Windows' own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(WINE_PROGRAM wine)
if(WINE_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all WINEARCH=${QUORVEL_WINEARCH}
                                      WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix ${WINE_PROGRAM})
endif()
