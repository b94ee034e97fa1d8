# Cross-builds for 32-bit ARM Linux with hardware floating point (armhf)
# with Debian's g++-arm-linux-gnueabihf.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(QUORVEL_TRIPLET arm-linux-gnueabihf)
set(QUORVEL_QEMU_NAME qemu-arm)
set(QUORVEL_DEBIAN_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
