# Debian packages of the installed tree (`make package`: a build configured for /usr with
# -DVORNAK_DEBIAN_PACKAGES=ON, then cpack). One package per install component:
#   libvornak-ktool<N>   ktool_runtime  the tool's shared library (named after its SONAME)
#   libvornak-cid<N>     cid_runtime    the caller-ID library, likewise
#   libvornak-ktool-dev  development    headers, link names, the static caller-ID library, the
#                                       CMake package and the pkg-config files
#   kivo-decode          decoder        the decoder, its manual page and its output schema
#   python3-vornak-ktool python         the Python package, the archive command vornak-archive
#                                       and its manual page (when the package is built)
# dpkg-shlibdeps finds what the binaries need from the system; what they need from each other is
# written here, at this exact version, since all come from one build.
option(VORNAK_DEBIAN_PACKAGES "Install the files Debian packages need (copyright, changelog)" OFF)
set(VORNAK_PACKAGE_MAINTAINER "vornak_ktool developers <developers@vornak-ktool.org>"
    CACHE STRING "Maintainer field of the Debian packages")

set(ktool_package libvornak-ktool${PROJECT_VERSION_MAJOR})
set(cid_package libvornak-cid${VORNAK_CID_VERSION_MAJOR})
set(dev_package libvornak-ktool-dev)
set(decoder_package kivo-decode)
set(python_package python3-vornak-ktool)
set(exact "(= ${PROJECT_VERSION})")
set(components ktool_runtime:${ktool_package} cid_runtime:${cid_package}
               development:${dev_package} decoder:${decoder_package})
if(TARGET vornak_ktool_python)
    list(APPEND components python:${python_package})
endif()

if(VORNAK_DEBIAN_PACKAGES)
    # Every package carries the copyright file and the changelog in its own doc folder.
    configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in
                   ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
    find_program(GZIP gzip REQUIRED)
    execute_process(COMMAND ${GZIP} -9nf ${PROJECT_BINARY_DIR}/debian/changelog
                    RESULT_VARIABLE gzip_status)
    if(NOT gzip_status EQUAL 0)
        message(FATAL_ERROR "gzip failed on the Debian changelog")
    endif()
    foreach(pair ${components})
        string(REPLACE ":" ";" pair "${pair}")
        list(GET pair 0 component)
        list(GET pair 1 package)
        install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright
                      ${PROJECT_BINARY_DIR}/debian/changelog.gz
                DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
                COMPONENT ${component})
    endforeach()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vornak-ktool)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VORNAK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${components})
list(TRANSFORM CPACK_COMPONENTS_ALL REPLACE ":.*" "")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE vornak-ktool)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Where dpkg-shlibdeps finds our own libraries, which kivo-decode links: the build tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/src/cid)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The libraries' packages update the loader's cache through dpkg's ldconfig trigger. CPack's
# own maintainer scripts call ldconfig as well, which lintian notes as redundant (a warning).
set(CPACK_DEBIAN_KTOOL_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_DEBIAN_CID_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)

set(CPACK_DEBIAN_KTOOL_RUNTIME_PACKAGE_NAME ${ktool_package})
set(CPACK_DEBIAN_KTOOL_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_KTOOL_RUNTIME_DESCRIPTION
    "signalling toolbox for telephone-line recorders
The library a line recorder's host loads, one tool per recorded line: it
demodulates FSK caller ID, detects DTMF keys and levels the recorded audio,
20 ms frame by 20 ms frame, and reports what it finds through the host's sink.")

set(CPACK_DEBIAN_CID_RUNTIME_PACKAGE_NAME ${cid_package})
set(CPACK_DEBIAN_CID_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_CID_RUNTIME_DESCRIPTION
    "caller IDs from what a vornak_ktool tool reports
Turns the caller-ID bytes, carrier notices and keys that the tool reports into
whole caller IDs: FSK messages of the North American and European systems split
into their fields with the checksum verdict, and caller IDs sent as DTMF keys
before the first ring.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${dev_package})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${ktool_package} ${exact}, ${cid_package} ${exact}")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "signalling toolbox for telephone-line recorders - development files
The public headers of the tool and of the caller-ID library, their link names,
the static caller-ID library, the CMake package (find_package(vornak_ktool
COMPONENTS cid)) and the pkg-config files vornak_ktool.pc and vornak_cid.pc.")

set(CPACK_DEBIAN_DECODER_PACKAGE_NAME ${decoder_package})
set(CPACK_DEBIAN_DECODER_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_DECODER_PACKAGE_DEPENDS "${ktool_package} ${exact}, ${cid_package} ${exact}")
set(CPACK_COMPONENT_DECODER_DESCRIPTION
    "decode caller ID and DTMF keys in recordings of a telephone line
Hands recordings to the vornak_ktool library as a line recorder's host does and
prints what it finds on a timeline or as JSON Lines: caller-ID messages with
their fields and checksums, DTMF caller IDs, keys and the line events.")

# The compiled module is for one version of the interpreter (its file name says which); numpy is
# found at run time, so any version of it serves. The package's byte code is made and removed
# on the system, as Debian's own Python packages do.
if(TARGET vornak_ktool_python)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ${python_package})
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
        "${ktool_package} ${exact}, ${cid_package} ${exact}"
        "python3 (>= ${VORNAK_PYTHON_VERSION}~), python3 (<< ${VORNAK_PYTHON_NEXT_VERSION})"
        "python3-numpy, python3-dask, python3-distributed")
    list(JOIN CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS ", " CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS python3-pandas)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/python/postinst
                                                  ${CMAKE_CURRENT_LIST_DIR}/debian/python/prerm)
    set(CPACK_COMPONENT_PYTHON_DESCRIPTION
        "telephone-line recordings decoded from Python and on Dask clusters
The Python package vornak_ktool drives vornak_ktool tools with NumPy frames and
decodes whole recordings as kivo-decode does, each finding as the object that
kivo-decode --json prints; vornak-archive (python3 -m vornak_ktool.archive)
decodes an archive of recordings on the worker processes of a Dask cluster.")
endif()

include(CPack)
