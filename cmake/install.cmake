# Installing the libraries for hosts: the tool's shared library with a versioned SONAME, the
# caller-ID library shared (with its own SONAME) and static, the public headers, a CMake package
# (find_package(vornak_ktool) gives vornak_ktool::vornak_ktool; COMPONENTS cid adds
# vornak_ktool::vornak_cid and vornak_ktool::vornak_cid_static) and pkg-config files.
# `cmake --install <build> --prefix <dir>`. Every file belongs to one of the components that
# the Debian packages are made of (cmake/package.cmake): ktool_runtime, cid_runtime,
# development and decoder.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

add_library(vornak_ktool::vornak_ktool ALIAS vornak_ktool)
target_include_directories(vornak_ktool INTERFACE
    "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>"
    "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
set_target_properties(vornak_ktool PROPERTIES
    PUBLIC_HEADER "${PROJECT_SOURCE_DIR}/include/vornak_ktool.h"
    EXPORT_NAME vornak_ktool)
# libvornak_ktool.so.0 -> .so.0.1.0. Windows names its DLLs without versions.
if(NOT WIN32)
    set_target_properties(vornak_ktool PROPERTIES
        VERSION ${PROJECT_VERSION}
        SOVERSION ${PROJECT_VERSION_MAJOR})
endif()

install(TARGETS vornak_ktool EXPORT vornak_ktool_targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT ktool_runtime NAMELINK_COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ktool_runtime
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

set(VORNAK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vornak_ktool)
install(EXPORT vornak_ktool_targets
    NAMESPACE vornak_ktool::
    FILE vornak_ktoolTargets.cmake
    DESTINATION ${VORNAK_CMAKE_DIR}
    COMPONENT development)
configure_package_config_file(
    ${CMAKE_CURRENT_LIST_DIR}/vornak_ktoolConfig.cmake.in
    ${PROJECT_BINARY_DIR}/vornak_ktoolConfig.cmake
    INSTALL_DESTINATION ${VORNAK_CMAKE_DIR})
# The interface is a table of virtual operations that stays fixed within a major version.
write_basic_package_version_file(
    ${PROJECT_BINARY_DIR}/vornak_ktoolConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/vornak_ktoolConfig.cmake
    ${PROJECT_BINARY_DIR}/vornak_ktoolConfigVersion.cmake
    DESTINATION ${VORNAK_CMAKE_DIR}
    COMPONENT development)

# The .pc file finds the prefix from its own place, so the tree can be installed anywhere
# (--prefix at install time, DESTDIR, or moved later).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(VORNAK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
    set(VORNAK_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
    set(VORNAK_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
    file(RELATIVE_PATH pc_to_prefix "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
    string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
    set(VORNAK_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
    set(VORNAK_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
    set(VORNAK_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
# A host linked with these flags starts without LD_LIBRARY_PATH: the library's folder goes on its
# run-time path (an ELF rpath; Windows finds a DLL beside the program or on PATH instead).
# Installed into the system's own library folder (the Debian packages), the loader finds the
# library there, and an rpath to that folder is what Debian forbids in the hosts' own packages.
set(system_libdirs ${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES} ${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES})
if(WIN32 OR CMAKE_INSTALL_FULL_LIBDIR IN_LIST system_libdirs)
    set(VORNAK_PC_RPATH "")
else()
    set(VORNAK_PC_RPATH "-Wl,-rpath,\${libdir} ")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/vornak_ktool.pc.in
               ${PROJECT_BINARY_DIR}/vornak_ktool.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vornak_ktool.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)

# The caller-ID library: its targets in a file of their own, read for the component cid.
install(TARGETS vornak_cid vornak_cid_static EXPORT vornak_cid_targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT cid_runtime NAMELINK_COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cid_runtime
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(EXPORT vornak_cid_targets
    NAMESPACE vornak_ktool::
    FILE vornak_cidTargets.cmake
    DESTINATION ${VORNAK_CMAKE_DIR}
    COMPONENT development)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vornak_cid.pc.in
               ${PROJECT_BINARY_DIR}/vornak_cid.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vornak_cid.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)
