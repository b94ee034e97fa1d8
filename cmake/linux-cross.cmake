# Shared by the Linux cross toolchain files: Debian's cross compiler for
# QUORVEL_TRIPLET, its libraries in /usr/QUORVEL_TRIPLET, and the tests run
# through qemu-user with -L to those libraries (no binfmt registration).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${QUORVEL_TRIPLET}-gcc)  # googletest enables C too
set(CMAKE_CXX_COMPILER ${QUORVEL_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVEL_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QUORVEL_QEMU ${QUORVEL_QEMU_NAME})
if(QUORVEL_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVEL_QEMU} -L /usr/${QUORVEL_TRIPLET})
endif()
