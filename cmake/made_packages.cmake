# For the scripts cpack runs once it has made the packages: the files it
# made whose names match pattern, and the name of the folder it staged
# their contents in.
function(quorvel_made_packages pattern files top)
    set(found "")
    foreach(file IN LISTS CPACK_PACKAGE_FILES)
        if(file MATCHES "${pattern}")
            list(APPEND found "${file}")
        endif()
    endforeach()
    get_filename_component(name "${CPACK_TEMPORARY_DIRECTORY}" NAME)
    set(${files} "${found}" PARENT_SCOPE)
    set(${top} "${name}" PARENT_SCOPE)
endfunction()
