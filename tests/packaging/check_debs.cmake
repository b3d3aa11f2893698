# Unpacks the Debian packages into a fresh root with dpkg -x, as a machine that installed them
# holds them, builds the tiny host against that root with find_package and with pkg-config and
# runs it, runs kivo-decode from there on the bundled sample, and the Python package and its
# archive command vornak-archive on it too. Fails on the first thing that is not right.
# cmake -DPACKAGES=DIR -DWORK_DIR=DIR -DHOST_SOURCE=DIR -DSAMPLES=DIR -P this.
function(run what)
    # A step that hangs (a program that never ends) fails too.
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
                    TIMEOUT 300)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
    endif()
    set(run_output "${out}" PARENT_SCOPE)
endfunction()

get_filename_component(work ${WORK_DIR} ABSOLUTE)
get_filename_component(samples ${SAMPLES} ABSOLUTE)
set(root ${work}/root)
if(EXISTS ${root}/usr/bin)
    run("making the last run's program folder writable again" chmod u+w ${root}/usr/bin)
endif()
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${root})

# The five packages, each unpacked into the one root.
foreach(name libvornak-ktool0 libvornak-cid1 libvornak-ktool-dev kivo-decode python3-vornak-ktool)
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
             ${libdir}/cmake/vornak_ktool/vornak_ktoolConfig.cmake
             ${root}/usr/bin/vornak-archive ${root}/usr/share/man/man1/vornak-archive.1.gz
             ${root}/usr/lib/python3/dist-packages/vornak_ktool/__init__.py)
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

# 3. kivo-decode from the root, on the bundled sample, as an installed program: its folder is
# one it may not write, as /usr/bin is, so its settings file goes to the user's folders by the
# XDG rules and nothing lands beside it. Run by this user and, when that is root, by another
# user (nobody) too.
run("making the program folder read-only" chmod 555 ${root}/usr/bin)
file(GLOB shipped RELATIVE ${root}/usr/bin ${root}/usr/bin/*)
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(users self)
if(uid STREQUAL "0")
    list(APPEND users nobody)
endif()
foreach(user ${users})
    set(home ${work}/home-${user})
    file(MAKE_DIRECTORY ${home})
    set(as_user)
    if(user STREQUAL "nobody")
        run("giving nobody a home" chown 65534:65534 ${home})
        set(as_user setpriv --reuid=65534 --regid=65534 --clear-groups)
    endif()
    run("kivo-decode (${user})" ${as_user} env -u XDG_CONFIG_HOME -u XDG_STATE_HOME HOME=${home}
        LD_LIBRARY_PATH=${libdir} ${root}/usr/bin/kivo-decode
        --events ${samples}/incoming-call.events ${samples}/incoming-call.wav)
    if(NOT run_output MATCHES "number +2015550123\n" OR NOT run_output MATCHES "keys +1234#")
        message(FATAL_ERROR "kivo-decode from the packages (${user}) said:\n${run_output}")
    endif()
    file(GLOB beside RELATIVE ${root}/usr/bin ${root}/usr/bin/*)
    if(NOT beside STREQUAL shipped)
        message(FATAL_ERROR "kivo-decode (${user}) left files beside itself: ${beside}")
    endif()
    file(READ ${home}/.config/kivo-decode/kivo.ini settings)
    if(NOT settings MATCHES "\\[device\\][\r\n]+dtmf_thr_rowrel=2600")
        message(FATAL_ERROR "kivo-decode (${user}): the settings file holds ${settings}")
    endif()
endforeach()
run("making the program folder writable again" chmod u+w ${root}/usr/bin)
# 4. The Python package from the root, in an interpreter of its own (a copy, so that the tool's
# settings file and log go beside it and not beside the system's /usr/bin/python3): the module
# decodes the sample, and vornak-archive decodes it on a local cluster of one worker.
find_program(PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
run("making an interpreter" ${PYTHON3} -m venv --system-site-packages --without-pip --copies
    ${work}/python)
set(python_env ${CMAKE_COMMAND} -E env PYTHONPATH=${root}/usr/lib/python3/dist-packages
    LD_LIBRARY_PATH=${libdir} PYTHONDONTWRITEBYTECODE=1)
set(script "import sys, vornak_ktool as vk
assert vk.__file__.startswith(sys.argv[1]), vk.__file__
found = vk.decode_file(sys.argv[2], events=sys.argv[3])
cid = next(f for f in found if f['type'] == 'caller_id')
print({f['field']: f['text'] for f in cid['fields']}['number'])
print(''.join(f['key'] for f in found if f['type'] == 'key'))")
run("the Python package" ${python_env} ${work}/python/bin/python3 -c "${script}"
    ${root}/usr/lib/python3/dist-packages ${samples}/incoming-call.wav
    ${samples}/incoming-call.events)
if(NOT run_output STREQUAL "2015550123\n1234#\n")
    message(FATAL_ERROR "the Python package from the packages said:\n${run_output}")
endif()
run("vornak-archive" ${python_env} ${work}/python/bin/python3 ${root}/usr/bin/vornak-archive
    ${samples}/incoming-call.wav --events-dir ${samples} --workers 1 -q)
if(NOT run_output MATCHES "\"field\":\"number\",\"text\":\"2015550123\"" OR
   NOT run_output MATCHES "\"type\":\"keys\",[^\n]*\"keys\":\"1234#\"")
    message(FATAL_ERROR "vornak-archive from the packages said:\n${run_output}")
endif()
message(STATUS "The packages serve hosts: ${PACKAGES}")
