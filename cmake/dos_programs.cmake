# The DOS programs, each an MZ .EXE in the build folder under its 8.3 name,
# linked by lld with the layout of platform/dos_program.ld (which checks
# their sizes), and their tests under dosbox. Functions whose code comes
# out the same are kept once, at the link and in its optimisation: no
# code of the programs compares the addresses of two functions.
set(quorvel_dos_script ${CMAKE_SOURCE_DIR}/platform/dos_program.ld)
set(CMAKE_CXX_LINK_EXECUTABLE
    "${QUORVEL_DOS_LD} -m elf_i386 --gc-sections --icf=all -mllvm -enable-merge-functions --no-check-sections \
-T ${quorvel_dos_script} -u dos_start \
-e dos_start <LINK_FLAGS> <OBJECTS> -o <TARGET> --start-group <LINK_LIBRARIES> --end-group")

function(quorvel_dos_program name main)
    add_executable(${name} ${main})
    target_link_libraries(${name} PRIVATE ${ARGN} quorvel_warnings)
    set_target_properties(${name} PROPERTIES SUFFIX .elf LINK_DEPENDS ${quorvel_dos_script})
    add_custom_command(TARGET ${name} POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> ${CMAKE_BINARY_DIR}/${name}.EXE
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${name}> -P ${CMAKE_SOURCE_DIR}/cmake/dos_sizes.cmake
        BYPRODUCTS ${CMAKE_BINARY_DIR}/${name}.EXE
        VERBATIM)
endfunction()

quorvel_dos_program(QREPORT report/main.cpp quorvel_report)
quorvel_dos_program(QUORVEL door/main.cpp quorvel_door)

enable_testing()
add_test(NAME dos_report_matches_linux
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/dos_report_test.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
set_tests_properties(dos_report_matches_linux PROPERTIES SKIP_RETURN_CODE 77)

add_test(NAME dos_door_matches_linux
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/dos_door_test.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
set_tests_properties(dos_door_matches_linux PROPERTIES SKIP_RETURN_CODE 77)

# The platform's file calls under dosbox, by a probe of its own.
quorvel_dos_program(QPROBE tests/dos_platform_probe.cpp quorvel_platform)
add_test(NAME dos_platform_files
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/dos_platform_test.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
set_tests_properties(dos_platform_files PROPERTIES SKIP_RETURN_CODE 77)

# The console, by a probe of its own, beside the same probe built for Linux.
quorvel_dos_program(QCONSOLE tests/dos_console_probe.cpp quorvel_console quorvel_platform)
add_test(NAME dos_console_matches_linux
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/dos_console_test.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
set_tests_properties(dos_console_matches_linux PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME dos_console_on_a_serial_line
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/dos_serial_test.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
set_tests_properties(dos_console_on_a_serial_line PROPERTIES SKIP_RETURN_CODE 77)
