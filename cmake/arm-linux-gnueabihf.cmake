# Cross-compiling for Linux on 32-bit ARM with hardware floating point
# (Debian's armhf) with Debian's g++-arm-linux-gnueabihf, run through
# qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(fileworks_arch armhf)
set(fileworks_triple arm-linux-gnueabihf)
set(fileworks_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
