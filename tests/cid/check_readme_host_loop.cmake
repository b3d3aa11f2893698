# The README's host loop is a program that compiles and works: takes the C++ block under the
# heading "### A host's loop", builds it against the built libraries and runs it on the bundled
# sample recording (its WAV header goes in as a few samples of audio, which does no harm). A cross
# build runs it under its emulator (EMULATOR, a list).
file(STRINGS ${README} lines)
set(in_section FALSE)
set(in_code FALSE)
set(code "")
foreach(line IN LISTS lines)
    if(line MATCHES "^### A host's loop")
        set(in_section TRUE)
    elseif(in_section AND NOT in_code AND line STREQUAL "```cpp")
        set(in_code TRUE)
    elseif(in_code AND line STREQUAL "```")
        break()
    elseif(in_code)
        string(APPEND code "${line}\n")
    endif()
endforeach()
if(code STREQUAL "")
    message(FATAL_ERROR "no C++ block under \"### A host's loop\" in ${README}")
endif()
# CMake's lists treat ; and [ ] specially: the block must come out as the README has it.
file(READ ${README} text)
string(FIND "${text}" "${code}" found)
if(found EQUAL -1)
    message(FATAL_ERROR "the block as extracted differs from the README's text")
endif()
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/host_loop.cpp "${code}")
separate_arguments(flags UNIX_COMMAND "${HOST_FLAGS}")
execute_process(COMMAND ${CXX} -std=c++20 -Wall -Wextra -Wpedantic -Werror ${flags}
                        -I${INCLUDE_DIR} ${WORK_DIR}/host_loop.cpp ${KTOOL} ${CID}
                        -o ${WORK_DIR}/host_loop
                RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the README's host loop does not compile:\n${err}")
endif()
get_filename_component(ktool_dir ${KTOOL} DIRECTORY)
get_filename_component(cid_dir ${CID} DIRECTORY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${ktool_dir}:${cid_dir}
                        ${EMULATOR} ${WORK_DIR}/host_loop
                INPUT_FILE ${SAMPLE} OUTPUT_VARIABLE out RESULT_VARIABLE status
                WORKING_DIRECTORY ${WORK_DIR})
if(NOT status EQUAL 0 OR NOT out MATCHES "s: caller ID 2015550123 \\(ok\\)\n")
    message(FATAL_ERROR "the README's host loop said (${status}):\n${out}")
endif()
