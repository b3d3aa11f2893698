# What the tests need when they are cross-built for Windows and run under Wine.

# GoogleTest is built from the sources Debian ships with libgtest-dev: the packaged libraries are
# for the build machine.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(lib gtest gtest_main gmock gmock_main)
    # Its sources are not ours to keep free of warnings.
    target_compile_options(${lib} PRIVATE -w)
    # The names find_package(GTest) gives on Linux (the sources name some of them already).
    if(NOT TARGET GTest::${lib})
        add_library(GTest::${lib} ALIAS ${lib})
    endif()
endforeach()

# Test names are listed when ctest runs, under Wine, not while building, so the build itself
# never needs Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
