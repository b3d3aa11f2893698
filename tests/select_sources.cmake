# Test sources that only some systems build.
# - name_posix.cpp builds everywhere but Windows, name_windows.cpp only on Windows: the two
#   halves of a helper that needs the system's own services (loading a module, starting a
#   process). name_posix_test.cpp and name_windows_test.cpp likewise.
# - The sources listed below use spandsp or libsamplerate, which are not cross-built for
#   Windows, directly or through testkit wrappers that have no stand-ins there, and are left out
#   there. A test that reaches spandsp through the testkit's caller-ID and key wrappers builds
#   everywhere and skips spandsp's cases where it is absent (testkit/spandsp_reference.h), so our
#   own cases and spandsp's can share a file.

# Paths below tests/, each with its reason.
set(VORNAK_LINUX_ONLY_TEST_SOURCES
    cid/dtmf_caller_id_spandsp_test.cpp  # spandsp's DTMF caller-ID field builder and receiver
    cid/fsk_message_test.cpp             # messages from spandsp's field builder
    cid/line_receiver_spandsp_test.cpp   # every form of spandsp's transmitter; libsamplerate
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
