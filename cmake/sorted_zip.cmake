# Run by cpack once the ZIP is made: packs the staged files again with
# sorted_zip.py, as cpack takes them in the order the build's file system
# lists them (ext4 and tmpfs differ) and keeps their access and change
# times. Every date is SOURCE_DATE_EPOCH.
include("@CMAKE_CURRENT_LIST_DIR@/made_packages.cmake")
quorvel_made_packages("\\.zip$" zips top)
foreach(zip IN LISTS zips)
    file(REMOVE "${zip}")
    execute_process(COMMAND "@PYTHON3@" "@CMAKE_CURRENT_LIST_DIR@/sorted_zip.py" "${zip}" "${CPACK_TOPLEVEL_DIRECTORY}"
                            "${top}" "$ENV{SOURCE_DATE_EPOCH}"
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "cannot write ${zip} again")
    endif()
endforeach()
