# Flags every build of the tools gets: Debian's hardening (what
# dpkg-buildflags gives with hardening=+all), and on Windows ASLR with high
# entropy (64-bit) and DEP; and in optimised builds the source and build directories
# mapped out of the binaries, so that two builds of one commit in two places
# are the same.
add_library(quorvel_build_flags INTERFACE)
if(WIN32)
    target_link_options(quorvel_build_flags INTERFACE -Wl,--dynamicbase -Wl,--nxcompat)
    # High-entropy ASLR needs a 64-bit address space.
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        target_link_options(quorvel_build_flags INTERFACE -Wl,--high-entropy-va)
    endif()
else()
    include(CheckPIESupported)
    check_pie_supported()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    # Fortification needs the optimiser, and would blur what the sanitizers
    # and the fuzzers see.
    set(fortify $<AND:$<NOT:$<CONFIG:Debug>>,$<NOT:$<BOOL:${QUORVEL_FUZZ}>>>)
    # Each hardening flag only where the target's compiler takes it:
    # -fcf-protection is x86's, -mbranch-protection ARM's.
    include(CheckCXXCompilerFlag)
    foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection -mbranch-protection=standard)
        string(MAKE_C_IDENTIFIER "quorvel_takes${flag}" takes)
        check_cxx_compiler_flag("${flag} -Werror" ${takes})
        if(${takes})
            target_compile_options(quorvel_build_flags INTERFACE ${flag})
        endif()
    endforeach()
    target_compile_options(quorvel_build_flags INTERFACE
        -Wformat -Werror=format-security
        $<${fortify}:-U_FORTIFY_SOURCE> $<${fortify}:-D_FORTIFY_SOURCE=2>)
    target_link_options(quorvel_build_flags INTERFACE -Wl,-z,relro -Wl,-z,now)
endif()
# Builds to debug keep their paths, for the debugger and the sanitizers.
set(optimised $<NOT:$<CONFIG:Debug>>)
target_compile_options(quorvel_build_flags INTERFACE
    $<${optimised}:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.>
    $<${optimised}:-ffile-prefix-map=${CMAKE_BINARY_DIR}=.>)
