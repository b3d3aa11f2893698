# Test sources that only some systems build.
# - name_posix.cpp builds everywhere but Windows, name_windows.cpp only on Windows: the two
#   halves of a helper that needs the system's own services (loading a module, starting a
#   process). name_posix_test.cpp and name_windows_test.cpp likewise.
# - On Windows, the sources listed below are left out, and so are sources that use spandsp, libsndfile or libsamplerate are left out: those
#   libraries are not cross-built, so the signal cross-checks against them run in the Linux legs
#   only. The library under test is the same code on both systems.
set(VORNAK_LINUX_ONLY_TEST_LIBRARIES "spandsp" "sndfile" "samplerate")

# Tests of what only the Linux build holds, each with its reason (paths below tests/).
set(VORNAK_LINUX_ONLY_TEST_SOURCES
    # The library's own private-profile text code: on Windows the system's functions read and
    # write the settings file, and this code is not built.
    unit/private_profile_test.cpp
)

function(vornak_select_test_sources var)
    set(kept "")
    foreach(source IN LISTS ${var})
        if(WIN32 AND source MATCHES "_posix(_test)?\\.cpp$")
            continue()
        endif()
        if(NOT WIN32 AND source MATCHES "_windows(_test)?\\.cpp$")
            continue()
        endif()
        file(RELATIVE_PATH below_tests ${CMAKE_CURRENT_FUNCTION_LIST_DIR} ${source})
        if(WIN32 AND below_tests IN_LIST VORNAK_LINUX_ONLY_TEST_SOURCES)
            message(STATUS "Not built for Windows (Linux only): tests/${below_tests}")
            continue()
        endif()
        if(WIN32)
            list(JOIN VORNAK_LINUX_ONLY_TEST_LIBRARIES "|" names)
            # The libraries' own headers, and the test helpers that wrap them
            # (support/spandsp_keys.h and the like).
            file(STRINGS ${source} uses REGEX "^#include [<\"](support/)?(${names})[._/]")
            if(uses)
                file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${source})
                message(STATUS "Not built for Windows (uses ${uses}): ${name}")
                continue()
            endif()
        endif()
        list(APPEND kept ${source})
    endforeach()
    set(${var} ${kept} PARENT_SCOPE)
endfunction()

# The suffix of the half that this system builds, for helpers named explicitly.
if(WIN32)
    set(VORNAK_TEST_SYSTEM windows)
else()
    set(VORNAK_TEST_SYSTEM posix)
endif()
