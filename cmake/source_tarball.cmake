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
    execute_process(
        COMMAND sh -c "tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner --mode=u+rw,go=rX --mtime=@$SOURCE_DATE_EPOCH -cf - \"$1\" | gzip -9 -n > \"$2\""
                sh "${top}" "${tarball}"
        WORKING_DIRECTORY "${CPACK_TOPLEVEL_DIRECTORY}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "cannot write ${tarball} again")
    endif()
endforeach()
