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

# Debian's wine is only a command that picks wine64's loader or wine32's,
# and is content with either: the tests run only where the loader for this
# target's programs is there, else they are skipped with its package named
# (QUORVEL_WINE_MISSING), never left to fail with wine's own words.
find_program(WINE_PROGRAM wine)
if(QUORVEL_WINEARCH STREQUAL win64)
    set(quorvel_wine_loader wine64)
    set(quorvel_wine_package "wine64")
else()
    set(quorvel_wine_loader wine)
    set(quorvel_wine_package "wine32:i386, after dpkg --add-architecture i386")
endif()
if(EXISTS /usr/lib/wine)  # Debian's layout: the loaders beside the command's own folder
    find_program(QUORVEL_WINE_LOADER ${quorvel_wine_loader} PATHS /usr/lib/wine NO_DEFAULT_PATH)
else()
    set(QUORVEL_WINE_LOADER ${WINE_PROGRAM})
endif()
if(NOT WINE_PROGRAM)
    set(QUORVEL_WINE_MISSING "wine is not installed (Debian packages wine and ${quorvel_wine_package})")
elseif(NOT QUORVEL_WINE_LOADER)
    set(QUORVEL_WINE_MISSING "this wine cannot run ${QUORVEL_WINEARCH} programs (Debian package ${quorvel_wine_package})")
else()
    set(QUORVEL_WINE_MISSING "")
    set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all WINEARCH=${QUORVEL_WINEARCH}
                                      WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix ${WINE_PROGRAM})
endif()
