# Test sources that only some systems build.
# - name_posix.cpp builds everywhere but Windows, name_windows.cpp only on Windows: the two
#   halves of a helper that needs the system's own services (loading a module, starting a
#   process). name_posix_test.cpp and name_windows_test.cpp likewise.
# - On Windows, the sources listed below are left out, and so are those that use spandsp,
#   libsndfile or libsamplerate, directly or through a helper in support/ that does: those
#   libraries are not cross-built, so the signal cross-checks against them run in the Linux legs
#   only. The library under test is the same code on both systems. A helper that mixes such
#   signals with its own generators takes its own generators' users along: keep the library's
#   part in a file of its own (support/spandsp_keys.cpp beside support/dtmf_signal.cpp).
#   The support/ sources are selected first, so that their users know what was left out.
set(VORNAK_LINUX_ONLY_TEST_LIBRARIES "spandsp" "sndfile" "samplerate")

# Tests of what only the Linux build holds, each with its reason (paths below tests/).
set(VORNAK_LINUX_ONLY_TEST_SOURCES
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
            # The libraries' own headers, the test helpers named after them
            # (support/spandsp_keys.h and the like), and the helpers left out before this one.
            list(JOIN VORNAK_LINUX_ONLY_TEST_LIBRARIES "|" names)
            get_property(left_out GLOBAL PROPERTY VORNAK_WINDOWS_LEFT_OUT_HEADERS)
            list(JOIN left_out "|" left_out)
            set(pattern "^#include [<\"]((support/)?(${names})[._/]")
            if(left_out)
                string(REPLACE "." "\\." left_out "${left_out}")
                string(APPEND pattern "|(${left_out})\"")
            endif()
            file(STRINGS ${source} uses REGEX "${pattern})")
            if(uses)
                message(STATUS "Not built for Windows (uses ${uses}): tests/${below_tests}")
                # Whoever includes this one's header cannot be built either.
                string(REGEX REPLACE "\\.cpp$" ".h" header "${below_tests}")
                set_property(GLOBAL APPEND PROPERTY VORNAK_WINDOWS_LEFT_OUT_HEADERS "${header}")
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
