# Cross-compiling for Linux on 64-bit ARM (Debian's arm64) with Debian's
# g++-aarch64-linux-gnu, run through qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(fileworks_arch arm64)
set(fileworks_triple aarch64-linux-gnu)
set(fileworks_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
