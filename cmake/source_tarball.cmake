# Run by cpack once the source tarball is made: packs the staged sources
# again with GNU tar in name order, every date SOURCE_DATE_EPOCH, owners
# root and modes as git keeps them (readable by all, written by the owner,
# executable where it was), so that the tarball is the same bytes wherever
# and under whatever umask it is made.
foreach(tarball IN LISTS CPACK_PACKAGE_FILES)
    if(NOT tarball MATCHES "\\.tar\\.gz$")
        continue()
    endif()
    get_filename_component(top "${CPACK_TEMPORARY_DIRECTORY}" NAME)
    file(REMOVE "${tarball}")
    # Each command's status is checked: a tar that failed must not hide
    # behind the gzip that went on.
    execute_process(
        COMMAND tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner --mode=u+rw,go=rX
                    --mtime=@$ENV{SOURCE_DATE_EPOCH} -cf - "${top}"
        COMMAND gzip -9 -n
        OUTPUT_FILE "${tarball}" WORKING_DIRECTORY "${CPACK_TOPLEVEL_DIRECTORY}" RESULTS_VARIABLE results)
    if(NOT results STREQUAL "0;0")
        message(FATAL_ERROR "cannot write ${tarball} again")
    endif()
endforeach()
