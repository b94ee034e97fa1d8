# DOS on a 386 or later: clang's real-mode code (-m16: 32-bit operations in
# 16-bit segments), freestanding (no C library but the programs' own, whose
# files alone are built -ffreestanding: see CMakeLists.txt), optimised at the link (its bitcode in
# llvm-ar's archives) and linked by lld into a small-model MZ program by
# platform/dos_program.ld. The standard library's header-only
# parts come from Debian's i386 cross headers (libstdc++-12-dev-i386-cross,
# libc6-dev-i386-cross), which install beside the ARM cross compilers as
# the multilib ones do not; the C library and runtime the tools call are their own
# (platform/dos_runtime.cpp). The tests run the programs under dosbox.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(QUORVEL_DOS ON)
find_program(CMAKE_CXX_COMPILER NAMES clang++ clang++-14 REQUIRED)
set(CMAKE_CXX_COMPILER_TARGET i686-linux-gnu)  # the i386 cross headers, and -march=i386 below
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# Arguments in registers (-mregparm=3) make the code a fifth smaller; every
# function the programs hold, the runtime's too, is built so. A frame
# pointer makes it smaller still: in 16-bit code every 32-bit address takes
# a prefix, and one on EBP needs no SIB byte, as one on ESP does.
set(CMAKE_CXX_FLAGS_INIT "-DQUORVEL_DOS -m16 -fno-exceptions -fno-rtti -fno-pic -fno-stack-protector \
-fno-asynchronous-unwind-tables -fno-threadsafe-statics -fno-omit-frame-pointer -march=i386 -mregparm=3 \
-ffunction-sections -fdata-sections -flto")
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Oz -DNDEBUG" CACHE STRING "The smallest code" FORCE)
find_program(QUORVEL_DOS_LD NAMES ld.lld ld.lld-14 REQUIRED)
find_program(CMAKE_AR NAMES llvm-ar llvm-ar-14 REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib llvm-ranlib-14 REQUIRED)
find_program(CMAKE_OBJCOPY NAMES objcopy REQUIRED)
find_program(QUORVEL_DOSBOX dosbox)
