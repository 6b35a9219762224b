# 32-bit arm with hard float (ARMv7: Raspberry Pi 2 and later with a 32-bit system).
set(VELDORIN_CROSS_DEBIAN_ARCH armhf)
set(VELDORIN_CROSS_TRIPLE arm-linux-gnueabihf)
set(VELDORIN_CROSS_PROCESSOR arm)
set(VELDORIN_CROSS_QEMU qemu-arm)
# GCC notes, at every std::vector<T>::iterator passed by value, that GCC 7.1
# changed how such arguments are passed on arm; nothing here is linked with
# code that old, and the notes would bury the build's real warnings.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
