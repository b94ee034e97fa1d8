# Shared by the Linux cross toolchain files: Debian's cross compiler for
# QUORVEL_TRIPLET, its libraries in /usr/QUORVEL_TRIPLET, and the tests run
# through qemu-user with -L to the target's libraries (no binfmt
# registration).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${QUORVEL_TRIPLET}-gcc)  # googletest enables C too
set(CMAKE_CXX_COMPILER ${QUORVEL_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVEL_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Once the target's own libraries are installed beside the machine's
# (multiarch, as the packages' dependencies need), the dynamic linker's
# cache names them: the emulator must then take / as the target's root, or
# a program would load the cross compiler's dynamic linker with the other
# C library, and hang.
if(EXISTS /usr/lib/${QUORVEL_TRIPLET}/libstdc++.so.6)
    set(quorvel_target_root /)
else()
    set(quorvel_target_root /usr/${QUORVEL_TRIPLET})
endif()
find_program(QUORVEL_QEMU ${QUORVEL_QEMU_NAME})
if(QUORVEL_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVEL_QEMU} -L ${quorvel_target_root})
endif()
