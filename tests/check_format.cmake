# Fails when a C++ source of the project differs from what clang-format makes of it.
file(GLOB_RECURSE sources
     ${ROOT}/include/*.h ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/tests/*.h ${ROOT}/tests/*.cpp
     ${ROOT}/tools/*.h ${ROOT}/tools/*.cpp ${ROOT}/bench/*.h ${ROOT}/bench/*.cpp
     ${ROOT}/devtools/*.h ${ROOT}/devtools/*.cpp
     ${ROOT}/python/*.h ${ROOT}/python/*.cpp)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${sources}
                RESULT_VARIABLE status ERROR_VARIABLE report)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "clang-format would change:\n${report}")
endif()
