# Installing, and the packages made from the install: a Debian package on
# Linux, a ZIP on Windows. Both are the same bytes whenever they are built
# from one release, wherever and by whom: every date in them is
# SOURCE_DATE_EPOCH, or the release date when it is not set; every folder
# they make has the same mode, whatever the builder's umask.
set(quorvel_directory_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${quorvel_directory_mode})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${quorvel_directory_mode})
configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack_project.cmake.in ${CMAKE_BINARY_DIR}/cpack_project.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack_project.cmake)

# The source tarball (--target package_source): the sources alone, as git
# tracks them, in one .tar.gz; no build output, no .git.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES "^${CMAKE_SOURCE_DIR}/build/" "^${CMAKE_BINARY_DIR}/" "/\\\\.git/" "/\\\\.git$"
    "/_CPack_Packages/" "\\\\.swp$" "~$")
# The tree whose git index says what the sources are (source_tarball.cmake).
set(CPACK_QUORVEL_SOURCE_DIR ${CMAKE_SOURCE_DIR})
# cpack runs the same scripts after every package, the source tarball's too.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/source_tarball.cmake)

if(WIN32)
    # A ZIP for Windows in one folder: the programs, and the documents as
    # Windows text files (CR LF), the manual pages as plain text.
    find_program(GROFF groff)
    if(NOT GROFF)
        message(FATAL_ERROR "The Windows build turns the manual pages into text with groff (Debian package groff-base)")
    endif()
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(quorvel_package_name quorvel-${PROJECT_VERSION}-win64)
    else()
        set(quorvel_package_name quorvel-${PROJECT_VERSION}-win32)
    endif()
    set(windows_text ${CMAKE_BINARY_DIR}/windows-text)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/README-Windows.txt.in ${CMAKE_BINARY_DIR}/README-Windows.txt @ONLY)
    foreach(page IN LISTS manual_pages)
        # -P-o -P-b -P-u: no overstriking of any kind, not even for bullets.
        add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.txt
            COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-u -P-o ${CMAKE_BINARY_DIR}/man/${page}
                    > ${CMAKE_BINARY_DIR}/man/${page}.txt
            DEPENDS ${CMAKE_BINARY_DIR}/man/${page}
            VERBATIM)
        list(APPEND plain_text ${CMAKE_BINARY_DIR}/man/${page}.txt)
    endforeach()
    list(APPEND plain_text ${CMAKE_BINARY_DIR}/README-Windows.txt ${CMAKE_SOURCE_DIR}/README.md
         ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/CHANGELOG.md)
    foreach(file IN LISTS plain_text)
        get_filename_component(name ${file} NAME)
        string(REGEX REPLACE "\\.1\\.txt$" ".txt" name "${name}")
        if(name STREQUAL "LICENSE")
            set(name LICENSE.txt)
        endif()
        add_custom_command(OUTPUT ${windows_text}/${name}
            COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${windows_text}/${name}
                    -P ${CMAKE_CURRENT_LIST_DIR}/crlf.cmake
            DEPENDS ${file} ${CMAKE_CURRENT_LIST_DIR}/crlf.cmake
            VERBATIM)
        list(APPEND windows_files ${windows_text}/${name})
    endforeach()
    add_custom_target(windows_text ALL DEPENDS ${windows_files})
    install(TARGETS quorvel quorvel-report quorvel-restore RUNTIME DESTINATION .)
    install(FILES ${windows_files} DESTINATION .)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME ${quorvel_package_name})
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
    find_program(PYTHON3 python3 REQUIRED)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/sorted_zip.cmake ${CMAKE_BINARY_DIR}/sorted_zip.cmake @ONLY)
    list(APPEND CPACK_POST_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/sorted_zip.cmake)
    set(CPACK_STRIP_FILES ON)
    include(CPack)
else()
    include(GNUInstallDirs)
    install(TARGETS quorvel quorvel-report quorvel-restore RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # The Debian way for helpers that are no user command.
    install(TARGETS chain-file RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/quorvel)
    install(PROGRAMS ${CMAKE_SOURCE_DIR}/scripts/door-wrapper DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/quorvel)
    # Manual pages are installed compressed, as Debian's policy asks.
    foreach(page IN LISTS manual_pages)
        add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
            COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/man/${page} > ${CMAKE_BINARY_DIR}/man/${page}.gz
            DEPENDS ${CMAKE_BINARY_DIR}/man/${page}
            VERBATIM)
        list(APPEND compressed_pages ${CMAKE_BINARY_DIR}/man/${page}.gz)
    endforeach()
    add_custom_target(manual_pages ALL DEPENDS ${compressed_pages})
    install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

    # The package's copyright file, made from LICENSE, and the changelog.
    set(package_doc ${CMAKE_BINARY_DIR}/doc)
    add_custom_command(OUTPUT ${package_doc}/copyright
        COMMAND ${CMAKE_COMMAND} -DLICENSE=${CMAKE_SOURCE_DIR}/LICENSE -DOUTPUT=${package_doc}/copyright
                -P ${CMAKE_CURRENT_LIST_DIR}/copyright.cmake
        DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_LIST_DIR}/copyright.cmake
        VERBATIM)
    set(package_maintainer "Quorvel developers <dev@quorvel.invalid>")
    # A native package's changelog is read in Debian's form, so CHANGELOG.md is
    # written in it.
    add_custom_command(OUTPUT ${package_doc}/changelog.gz
        COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${CMAKE_SOURCE_DIR}/CHANGELOG.md -DOUTPUT=${package_doc}/changelog
                -DPACKAGE=${PROJECT_NAME} -DMAINTAINER=${package_maintainer}
                -P ${CMAKE_CURRENT_LIST_DIR}/debian_changelog.cmake
        COMMAND gzip -9 -n -f ${package_doc}/changelog
        DEPENDS ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${CMAKE_CURRENT_LIST_DIR}/debian_changelog.cmake
        VERBATIM)
    # The README, where quorvel(1) and the examples send a sysop, compressed
    # as Debian's policy asks of a document its size.
    add_custom_command(OUTPUT ${package_doc}/README.md.gz
        COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/README.md > ${package_doc}/README.md.gz
        DEPENDS ${CMAKE_SOURCE_DIR}/README.md
        VERBATIM)
    add_custom_target(package_doc ALL
        DEPENDS ${package_doc}/copyright ${package_doc}/changelog.gz ${package_doc}/README.md.gz)
    install(FILES ${package_doc}/copyright ${package_doc}/changelog.gz ${package_doc}/README.md.gz
            DESTINATION ${CMAKE_INSTALL_DOCDIR})
    # Every set-up of the README's, a file each, as a sysop copies them.
    install(FILES ${CMAKE_SOURCE_DIR}/examples/README ${CMAKE_SOURCE_DIR}/examples/quorvel-door.socket
                  ${CMAKE_SOURCE_DIR}/examples/quorvel-door@.service ${CMAKE_SOURCE_DIR}/examples/sshd-quorvel.conf
                  ${CMAKE_SOURCE_DIR}/examples/telnet-node.sh ${CMAKE_SOURCE_DIR}/examples/socat-node.sh
            DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

    set(CPACK_PACKAGE_NAME quorvel)
    set(CPACK_PACKAGE_VENDOR "Quorvel")
    set(CPACK_PACKAGE_CONTACT "${package_maintainer}")
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BBS door that gives every user the caller's colours")
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "quorvel copies the caller's palette into every record of a
bulletin board's user list, USER.LST, in place, after a confirmation key and
the paint coordinator password. quorvel-report lists every record's palette,
read-only, to check a board before and after a run, and quorvel-restore
gives every user back the palette of a saved report, undoing a run.")
    set(CPACK_DEBIAN_PACKAGE_SECTION comm)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    if(QUORVEL_DEBIAN_ARCHITECTURE)  # a cross build names its target
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${QUORVEL_DEBIAN_ARCHITECTURE})
    endif()
    set(CPACK_DEBIAN_PACKAGE_SUGGESTS luit)
    set(CPACK_STRIP_FILES ON)
    # As Debian's dh_strip does: no compiler notes are left in the programs.
    configure_file(${CMAKE_CURRENT_LIST_DIR}/strip_notes.cmake.in ${CMAKE_BINARY_DIR}/strip_notes.cmake @ONLY)
    set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/strip_notes.cmake)
    list(APPEND CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/installed_size.cmake)
    include(CPack)
endif()

