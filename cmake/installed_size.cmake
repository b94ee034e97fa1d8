# Run by cpack once the .deb is made: sets its Installed-Size as dpkg counts
# it (each file's size in KiB, rounded up; one for each folder), not from
# the folders' sizes on the build's own file system, which differ between
# ext4 and tmpfs. Only control.tar.gz is written again, as cpack wrote it:
# every member it holds (maintainer scripts too), in its order and modes.
include("${CMAKE_CURRENT_LIST_DIR}/made_packages.cmake")
quorvel_made_packages("\\.deb$" debs top)
foreach(deb IN LISTS debs)
    set(work "${deb}.installed-size")
    file(REMOVE_RECURSE "${work}")
    file(MAKE_DIRECTORY "${work}/control" "${work}/data")
    execute_process(COMMAND ar x "${deb}" WORKING_DIRECTORY "${work}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "cannot read ${deb}")
    endif()
    foreach(member control data)
        execute_process(COMMAND tar -xzpf ../${member}.tar.gz WORKING_DIRECTORY "${work}/${member}"
                        RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "cannot read ${member}.tar.gz of ${deb}")
        endif()
    endforeach()
    execute_process(COMMAND tar -tzf control.tar.gz WORKING_DIRECTORY "${work}" OUTPUT_FILE "${work}/control-members"
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "cannot list control.tar.gz of ${deb}")
    endif()
    file(GLOB_RECURSE entries LIST_DIRECTORIES true "${work}/data/*")
    set(kib 0)
    foreach(entry IN LISTS entries)
        if(IS_DIRECTORY "${entry}" OR IS_SYMLINK "${entry}")
            math(EXPR kib "${kib} + 1")
        else()
            file(SIZE "${entry}" bytes)
            math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
        endif()
    endforeach()
    file(READ "${work}/control/control" control)
    string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control "${control}")
    file(WRITE "${work}/control/control" "${control}")
    execute_process(
        COMMAND tar --format=gnu --owner=0 --group=0 --numeric-owner --mode=go-w --mtime=@$ENV{SOURCE_DATE_EPOCH}
                    --no-recursion -T ../control-members -cf -
        COMMAND gzip -9 -n
        OUTPUT_FILE "${work}/control.tar.gz" WORKING_DIRECTORY "${work}/control" RESULTS_VARIABLE results)
    set(failed 1)
    if(results STREQUAL "0;0")
        file(REMOVE "${deb}")
        # The members in dpkg's order; D: no times, owners or modes of ours.
        execute_process(COMMAND ar qcD "${deb}" debian-binary control.tar.gz data.tar.gz
                        WORKING_DIRECTORY "${work}" RESULT_VARIABLE failed)
    endif()
    if(failed)
        message(FATAL_ERROR "cannot write ${deb} again")
    endif()
    file(REMOVE_RECURSE "${work}")
endforeach()
