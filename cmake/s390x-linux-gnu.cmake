# Cross-compiling for Linux on IBM Z (Debian's s390x, big-endian) with
# Debian's g++-s390x-linux-gnu, run through qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(fileworks_arch s390x)
set(fileworks_triple s390x-linux-gnu)
set(fileworks_qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
