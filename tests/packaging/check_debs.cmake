# Unpacks the Debian packages into a fresh root with dpkg -x, as a machine that installed them
# holds them, builds the tiny host against that root with find_package and with pkg-config and
# runs it, and runs kivo-decode from there on the bundled sample. Fails on the first thing that
# is not right. cmake -DPACKAGES=DIR -DWORK_DIR=DIR -DHOST_SOURCE=DIR -DSAMPLES=DIR -P this.
function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
    endif()
    set(run_output "${out}" PARENT_SCOPE)
endfunction()

get_filename_component(work ${WORK_DIR} ABSOLUTE)
get_filename_component(samples ${SAMPLES} ABSOLUTE)
set(root ${work}/root)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${root})

# The four packages, each unpacked into the one root.
foreach(name libvornak-ktool0 libvornak-cid1 libvornak-ktool-dev kivo-decode)
    file(GLOB deb ${PACKAGES}/${name}_*.deb)
    list(LENGTH deb count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "not one package ${name} in ${PACKAGES}: ${deb}")
    endif()
    run("dpkg -x ${deb}" dpkg -x ${deb} ${root})
endforeach()

file(GLOB lib LIST_DIRECTORIES true ${root}/usr/lib/*/libvornak_ktool.so.0)
list(LENGTH lib count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "libvornak_ktool.so.0 is not in one multiarch folder: ${lib}")
endif()
get_filename_component(libdir ${lib} DIRECTORY)
foreach(path ${root}/usr/bin/kivo-decode ${root}/usr/share/man/man1/kivo-decode.1.gz
             ${root}/usr/share/kivo-decode/kivo-decode.schema.json
             ${root}/usr/include/vornak_ktool.h ${root}/usr/include/vornak_cid.h
             ${libdir}/libvornak_cid.a ${libdir}/pkgconfig/vornak_cid.pc
             ${libdir}/cmake/vornak_ktool/vornak_ktoolConfig.cmake)
    if(NOT EXISTS ${path})
        message(FATAL_ERROR "not in the packages: ${path}")
    endif()
endforeach()

# 1. CMake: find_package(vornak_ktool COMPONENTS cid) with the root's /usr as the prefix.
run("configuring the CMake host" ${CMAKE_COMMAND} -S ${HOST_SOURCE} -B ${work}/cmake_host
    -DCMAKE_PREFIX_PATH=${root}/usr)
run("building the CMake host" ${CMAKE_COMMAND} --build ${work}/cmake_host)
run("running the CMake host" ${work}/cmake_host/tiny_host)
if(NOT run_output STREQUAL "tiny host: ok\n")
    message(FATAL_ERROR "the CMake host said: ${run_output}")
endif()

# 2. pkg-config, seeing the root's files only.
set(pc_env ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${libdir}/pkgconfig PKG_CONFIG_PATH=)
run("pkg-config --cflags --libs" ${pc_env} pkg-config --cflags --libs vornak_ktool vornak_cid)
separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
run("building the pkg-config host" c++ -std=c++20 ${HOST_SOURCE}/tiny_host.cpp ${pc_flags}
    -o ${work}/pc_host)
run("running the pkg-config host" ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${work}/pc_host)
if(NOT run_output STREQUAL "tiny host: ok\n")
    message(FATAL_ERROR "the pkg-config host said: ${run_output}")
endif()

# 3. kivo-decode from the root, on the bundled sample.
run("kivo-decode" ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${root}/usr/bin/kivo-decode
    --events ${samples}/incoming-call.events ${samples}/incoming-call.wav)
if(NOT run_output MATCHES "number +2015550123\n" OR NOT run_output MATCHES "keys +1234#")
    message(FATAL_ERROR "kivo-decode from the packages said:\n${run_output}")
endif()
message(STATUS "The packages serve hosts: ${PACKAGES}")
