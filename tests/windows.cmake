# The Windows build's tests: the shared tables under wine, the imports of
# the executables, and the door on pipes against the Linux build of the
# same checkout.
add_executable(quorvel_tests
    board_files.cpp
    chain_file_test.cpp
    line_editor_test.cpp
    lock_test.cpp
    password_test.cpp
    paint_test.cpp
    record_words_test.cpp
    telnet_filter_test.cpp)
target_link_libraries(quorvel_tests PRIVATE quorvel_door quorvel_report quorvel_restore quorvel_warnings GTest::gtest_main)
# The programs as wine's own shell names them: the Unix root is drive Z:.
foreach(tool quorvel quorvel-report quorvel-restore)
    set(windows_path "Z:${CMAKE_BINARY_DIR}/${tool}.exe")
    string(TOUPPER "${tool}" macro)
    string(REPLACE "-" "_" macro "${macro}")
    list(APPEND tool_paths "${macro}_BINARY=\"${windows_path}\"")
endforeach()
target_compile_definitions(quorvel_tests PRIVATE ${tool_paths})
add_dependencies(quorvel_tests quorvel quorvel-report quorvel-restore)

# The Linux build of the same sources, to compare the door with byte for byte.
include(ExternalProject)
ExternalProject_Add(native_tools
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/native
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target quorvel chain-file
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)

add_test(NAME windows_imports_system_dlls_only
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/windows_imports.sh ${CMAKE_OBJDUMP}
            $<TARGET_FILE:quorvel> $<TARGET_FILE:quorvel-report> $<TARGET_FILE:quorvel-restore>)

if(CMAKE_CROSSCOMPILING_EMULATOR)
    # The prefix, and one wine server for the whole run, up before the
    # first test. No wine starts before it: the tests are listed from their
    # sources, not by running the program.
    list(LENGTH CMAKE_CROSSCOMPILING_EMULATOR emulator_words)
    math(EXPR environment_words "${emulator_words} - 1")
    list(SUBLIST CMAKE_CROSSCOMPILING_EMULATOR 0 ${environment_words} wine_environment)
    get_filename_component(wine_directory "${WINE_PROGRAM}" DIRECTORY)
    find_program(WINESERVER_PROGRAM wineserver HINTS ${wine_directory})
    add_test(NAME wine_server_up
        COMMAND ${wine_environment} sh ${CMAKE_CURRENT_SOURCE_DIR}/wine_prefix.sh ${WINESERVER_PROGRAM} ${WINE_PROGRAM})
    add_test(NAME wine_server_down COMMAND sh -c "\"$@\" -k || true" sh ${wine_environment} ${WINESERVER_PROGRAM})
    set_tests_properties(wine_server_up PROPERTIES FIXTURES_SETUP wine)
    set_tests_properties(wine_server_down PROPERTIES FIXTURES_CLEANUP wine)
    get_target_property(windows_test_sources quorvel_tests SOURCES)
    gtest_add_tests(TARGET quorvel_tests SOURCES ${windows_test_sources} TEST_LIST windows_unit_tests)
    set_tests_properties(${windows_unit_tests} PROPERTIES FIXTURES_REQUIRED wine)
    add_test(NAME windows_door_on_pipes_matches_linux
        COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows_pipes_test.sh ${CMAKE_BINARY_DIR}/native/quorvel
                ${CMAKE_BINARY_DIR}/native/libexec/chain-file $<TARGET_FILE:quorvel> ${CMAKE_CROSSCOMPILING_EMULATOR})
    set_tests_properties(windows_door_on_pipes_matches_linux PROPERTIES FIXTURES_REQUIRED wine)
else()
    message(WARNING "The Windows tests that need wine are skipped: ${QUORVEL_WINE_MISSING}")
    quorvel_skipped_test(windows_tests_need_wine "${QUORVEL_WINE_MISSING}: the Windows tests are skipped")
endif()

# A host that passes the caller's socket with -H, built for Windows, and a
# caller on the Linux side that dials it.
add_executable(windows_door_host windows_door_host.cpp)
target_link_libraries(windows_door_host PRIVATE quorvel_hostfiles ws2_32 quorvel_warnings)

# The console path: wine gives a program on a pseudo-terminal a real console.
find_program(PYTHON3 python3)
if(CMAKE_CROSSCOMPILING_EMULATOR AND PYTHON3)
    add_test(NAME windows_door_on_a_console
        COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/windows_console_test.py ${CMAKE_BINARY_DIR}/native/libexec/chain-file
                $<TARGET_FILE:quorvel> ${CMAKE_CROSSCOMPILING_EMULATOR})
    add_test(NAME windows_door_on_a_passed_socket
        COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/windows_socket_test.py $<TARGET_FILE:windows_door_host>
                $<TARGET_FILE:quorvel> ${CMAKE_CROSSCOMPILING_EMULATOR})
    # README-Windows.txt, followed as written in the ZIP.
    add_test(NAME windows_readme_as_written
        COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/windows_readme_test.py ${CMAKE_BINARY_DIR} ${quorvel_package_name}
                ${CMAKE_BINARY_DIR}/native/quorvel ${CMAKE_CROSSCOMPILING_EMULATOR})
    set_tests_properties(windows_door_on_a_console windows_door_on_a_passed_socket windows_readme_as_written
                         PROPERTIES FIXTURES_REQUIRED wine)
endif()

# The ZIP as a Windows sysop unpacks it, and the same bytes from two builds.
if(PYTHON3)
    add_test(NAME windows_zip_layout COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/zip_test.py ${CMAKE_BINARY_DIR}
                                             ${quorvel_package_name})
endif()
add_test(NAME windows_zip_is_reproducible
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/reproducible_test.sh ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/release-builds
            ZIP ${CMAKE_TOOLCHAIN_FILE})
set_tests_properties(windows_zip_is_reproducible PROPERTIES TIMEOUT 1200)  # two whole builds
