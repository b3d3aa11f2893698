# Installs the build into a fresh prefix and builds and runs a host against it twice: with
# find_package(vornak_ktool COMPONENTS cid) and with pkg-config. Fails on the first thing that is
# not right.
function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
    endif()
    set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(lib ${prefix}/${LIBDIR})
foreach(path
        ${prefix}/${INCLUDEDIR}/vornak_ktool.h
        ${lib}/libvornak_ktool.so.${VERSION}
        ${lib}/libvornak_ktool.so.${SOVERSION}
        ${lib}/libvornak_ktool.so
        ${lib}/cmake/vornak_ktool/vornak_ktoolConfig.cmake
        ${lib}/cmake/vornak_ktool/vornak_ktoolConfigVersion.cmake
        ${lib}/cmake/vornak_ktool/vornak_cidTargets.cmake
        ${lib}/pkgconfig/vornak_ktool.pc
        ${prefix}/${INCLUDEDIR}/vornak_cid.h
        ${lib}/libvornak_cid.so.${CID_VERSION}
        ${lib}/libvornak_cid.so.${CID_SOVERSION}
        ${lib}/libvornak_cid.so
        ${lib}/libvornak_cid.a
        ${lib}/pkgconfig/vornak_cid.pc)
    if(NOT EXISTS ${path})
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
file(READ_SYMLINK ${lib}/libvornak_ktool.so link)
if(NOT link STREQUAL "libvornak_ktool.so.${SOVERSION}")
    message(FATAL_ERROR "libvornak_ktool.so points to ${link}")
endif()
run("objdump" ${OBJDUMP} -p ${lib}/libvornak_ktool.so.${VERSION})
if(NOT run_output MATCHES "SONAME +libvornak_ktool\\.so\\.${SOVERSION}\n")
    message(FATAL_ERROR "no SONAME libvornak_ktool.so.${SOVERSION}:\n${run_output}")
endif()
run("objdump" ${OBJDUMP} -p ${lib}/libvornak_cid.so.${CID_VERSION})
if(NOT run_output MATCHES "SONAME +libvornak_cid\\.so\\.${CID_SOVERSION}\n")
    message(FATAL_ERROR "no SONAME libvornak_cid.so.${CID_SOVERSION}:\n${run_output}")
endif()

# A cross build's hosts are built with its toolchain and run under its emulator (EMULATOR, a list).
if(TOOLCHAIN)
    set(toolchain_flag -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()

# 1. CMake: find_package with the prefix on CMAKE_PREFIX_PATH, the imported target.
run("configuring the CMake host" ${CMAKE_COMMAND} -S ${HOST_SOURCE} -B ${WORK_DIR}/cmake_host
    -G ${GENERATOR} ${toolchain_flag} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX}
    "-DCMAKE_CXX_FLAGS=${HOST_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${HOST_FLAGS}")
run("building the CMake host" ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake_host)
run("running the CMake host" ${EMULATOR} ${WORK_DIR}/cmake_host/tiny_host)
if(NOT run_output STREQUAL "tiny host: ok\n")
    message(FATAL_ERROR "the CMake host said: ${run_output}")
endif()

# 2. pkg-config: the flags it gives are all a compiler needs.
set(pc_env ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${lib}/pkgconfig)
run("pkg-config --modversion" ${pc_env} ${PKG_CONFIG} --modversion vornak_ktool)
if(NOT run_output STREQUAL "${VERSION}\n")
    message(FATAL_ERROR "pkg-config gives version ${run_output}")
endif()
run("pkg-config --modversion vornak_cid" ${pc_env} ${PKG_CONFIG} --modversion vornak_cid)
if(NOT run_output STREQUAL "${CID_VERSION}\n")
    message(FATAL_ERROR "pkg-config gives vornak_cid version ${run_output}")
endif()
run("pkg-config --cflags --libs" ${pc_env} ${PKG_CONFIG} --cflags --libs vornak_ktool vornak_cid)
separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
separate_arguments(host_flags UNIX_COMMAND "${HOST_FLAGS}")
# The caller-ID library's header needs C++20.
run("building the pkg-config host" ${CXX} -std=c++20 ${host_flags} ${HOST_SOURCE}/tiny_host.cpp
    ${pc_flags} -o ${WORK_DIR}/pc_host)
# The .pc files put the libraries on the host's run-time path: it starts as it is.
run("running the pkg-config host"
    ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${EMULATOR} ${WORK_DIR}/pc_host)
if(NOT run_output STREQUAL "tiny host: ok\n")
    message(FATAL_ERROR "the pkg-config host said: ${run_output}")
endif()

# The installed decoder finds the installed library by itself.
if(WITH_TOOLS)
    run("the installed kivo-decode" ${EMULATOR} ${prefix}/${BINDIR}/kivo-decode --version)
    if(NOT run_output STREQUAL "kivo-decode ${VERSION}\n")
        message(FATAL_ERROR "kivo-decode --version said: ${run_output}")
    endif()
endif()

# The installed Python package imports from the prefix alone and finds the installed library
# (a package dir outside the prefix is left alone: installing there would touch the system).
if(PYTHON AND NOT IS_ABSOLUTE "${PYTHON_DIR}")
    set(site ${prefix}/${PYTHON_DIR})
    # No semicolons: the script goes through run()'s argument list.
    set(script "import sys, vornak_ktool as v
assert v.__file__.startswith(sys.argv[1])
print(''.join(o['key'] for o in v.decode_file(sys.argv[2]) if o['type'] == 'key'))")
    run("the installed Python package" ${CMAKE_COMMAND} -E env PYTHONPATH=${site}
        ${PYTHON} -c "${script}" ${site} ${SAMPLE})
    if(NOT run_output STREQUAL "1234#\n")
        message(FATAL_ERROR "the installed Python package found: ${run_output}")
    endif()
endif()
