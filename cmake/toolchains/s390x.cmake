# IBM Z: big-endian, 64-bit; built and tested to prove the byte order.
set(VELDORIN_CROSS_DEBIAN_ARCH s390x)
set(VELDORIN_CROSS_TRIPLE s390x-linux-gnu)
set(VELDORIN_CROSS_PROCESSOR s390x)
set(VELDORIN_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
