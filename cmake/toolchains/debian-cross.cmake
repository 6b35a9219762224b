# A build for another Debian architecture with Debian's cross compiler, its
# programs and tests run under qemu-user. Included by the architecture's own
# file, which sets VELDORIN_CROSS_TRIPLE (the GNU triple of the compiler and
# of its library folder /usr/TRIPLE), VELDORIN_CROSS_PROCESSOR and
# VELDORIN_CROSS_QEMU (the qemu-user program's name).
# A cross build of GoogleTest is found through GTest_DIR, as
# scripts/cross-test.sh gives it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${VELDORIN_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${VELDORIN_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VELDORIN_CROSS_TRIPLE}-g++)

# Libraries and headers come from the target's folder only, never from the
# build machine's /usr; the build's tools (gzip, dpkg-shlibdeps) from the
# build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VELDORIN_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest starts the test executables through qemu-user, with the target's
# dynamic loader and libraries from /usr/TRIPLE; the tests start the
# programs the same way (tests/CMakeLists.txt hands the emulator on). The
# loader looks in /lib/MULTIARCH first, where qemu finds the build
# machine's own files when /usr/TRIPLE has none: on a machine that has the
# architecture's libc6 installed as well, the loader of the cross compiler's
# C library would take that libc, of another build, and the programs hang.
# LD_LIBRARY_PATH puts the cross compiler's libraries first.
find_program(VELDORIN_CROSS_QEMU_PROGRAM ${VELDORIN_CROSS_QEMU} NO_CMAKE_FIND_ROOT_PATH)
if(VELDORIN_CROSS_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELDORIN_CROSS_QEMU_PROGRAM} -L /usr/${VELDORIN_CROSS_TRIPLE}
                                    -E LD_LIBRARY_PATH=/usr/${VELDORIN_CROSS_TRIPLE}/lib)
endif()

# The architecture the Debian package is made for.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VELDORIN_CROSS_DEBIAN_ARCH})
