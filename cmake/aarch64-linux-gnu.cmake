# Cross-builds for 64-bit ARM Linux (arm64) with Debian's g++-aarch64-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QUORVEL_TRIPLET aarch64-linux-gnu)
set(QUORVEL_QEMU_NAME qemu-aarch64)
set(QUORVEL_DEBIAN_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
