# Run by cpack once the source tarball is made: packs the staged sources
# again with GNU tar in name order, every date SOURCE_DATE_EPOCH, owners
# root and modes as git keeps them (readable by all, written by the owner,
# executable where it was), so that the tarball is the same bytes wherever
# and under whatever umask it is made.

# In a clone, the sources are what git tracks: cpack staged every file of
# the tree but the build folders, so an untracked one (notes, a user's
# presets, a stray object file) is taken out again. Outside a clone (an
# export, an unpacked tarball) every staged file is a source.
function(drop_untracked_files staged)
    execute_process(COMMAND git -C "${CPACK_QUORVEL_SOURCE_DIR}" -c core.quotePath=false ls-files --cached
                    OUTPUT_VARIABLE tracked RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0)
        return()
    endif()
    string(REPLACE "\n" ";" tracked "${tracked}")
    file(GLOB_RECURSE files RELATIVE "${staged}" LIST_DIRECTORIES false "${staged}/*")
    foreach(file IN LISTS files)
        if(NOT file IN_LIST tracked)
            file(REMOVE "${staged}/${file}")
        endif()
    endforeach()
    # The folders that held only untracked files, the deepest first.
    file(GLOB_RECURSE folders RELATIVE "${staged}" LIST_DIRECTORIES true "${staged}/*")
    list(SORT folders ORDER DESCENDING)
    foreach(folder IN LISTS folders)
        if(IS_DIRECTORY "${staged}/${folder}")
            file(GLOB left "${staged}/${folder}/*" "${staged}/${folder}/.*")
            if(NOT left)
                file(REMOVE_RECURSE "${staged}/${folder}")
            endif()
        endif()
    endforeach()
endfunction()

include("${CMAKE_CURRENT_LIST_DIR}/made_packages.cmake")
quorvel_made_packages("\\.tar\\.gz$" tarballs top)
foreach(tarball IN LISTS tarballs)
    file(REMOVE "${tarball}")
    drop_untracked_files("${CPACK_TEMPORARY_DIRECTORY}")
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
