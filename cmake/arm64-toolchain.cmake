# SPDX-License-Identifier: Apache-2.0
#
# Cross-builds tarnel, and the HTTP library it links in, for 64-bit ARM with Debian's cross
# toolchain (crossbuild-essential-arm64) against the arm64 -dev packages (multiarch: installed
# with dpkg --add-architecture arm64; scripts/install-deps.sh cross installs both):
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/arm64-toolchain.cmake
# The tests run the arm64 binaries through qemu-user, registered with the kernel by binfmt-support.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The arm64 libraries and headers are in the system's multiarch directories, beside the build
# machine's own: CMake looks for libraries, headers and packages in the arm64 ones only, and for
# programs on the build machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH /)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
# The test discovery and ctest run the arm64 test programs through qemu-user.
find_program(TARNEL_QEMU_AARCH64 qemu-aarch64-static qemu-aarch64)
if(TARNEL_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNEL_QEMU_AARCH64})
endif()
# The package's architecture and the dependencies dpkg-shlibdeps reads from the arm64 binary.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
