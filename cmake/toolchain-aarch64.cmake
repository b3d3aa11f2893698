# Cross-builds the library, the host programs and the tests for 64-bit ARM Linux with Debian's
# aarch64-linux-gnu cross compiler, against Debian's arm64 packages (multiarch) of the libraries
# the tests and tools use: GoogleTest, spandsp, libsndfile, libsamplerate. Tests and the
# programs they start run under qemu-user, with the arm64 C library that multiarch installs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VORNAK_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${VORNAK_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VORNAK_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VORNAK_CROSS_TRIPLE})

# Packages are searched where multiarch puts arm64 files (lib/aarch64-linux-gnu) and in the
# architecture-independent places; programs are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${VORNAK_CROSS_TRIPLE} /usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# pkg-config must never hand the build a package of the build machine.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${VORNAK_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
