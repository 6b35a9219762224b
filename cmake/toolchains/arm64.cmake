# AArch64 (64-bit arm: Raspberry Pi 3, 4 and 5 with a 64-bit system).
set(VELDORIN_CROSS_DEBIAN_ARCH arm64)
set(VELDORIN_CROSS_TRIPLE aarch64-linux-gnu)
set(VELDORIN_CROSS_PROCESSOR aarch64)
set(VELDORIN_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
