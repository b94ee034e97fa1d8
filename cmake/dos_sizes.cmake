# Prints a DOS program's code, data and zeroed data, as its build ends.
execute_process(COMMAND size -A ${PROGRAM} OUTPUT_VARIABLE sections)
foreach(section text data bss)
    string(REGEX MATCH "\\.${section} +([0-9]+)" found "${sections}")
    set(${section} ${CMAKE_MATCH_1})
endforeach()
get_filename_component(name ${PROGRAM} NAME_WE)
message(STATUS "${name}.EXE: code ${text} bytes (of 57344), data ${data}, zeroed data ${bss}")
