# Cross-compiling for Linux on 32-bit x86 (Debian's i386) with Debian's
# g++-i686-linux-gnu, run through qemu-i386. Debian keeps the libraries of
# the architecture under the name i386-linux-gnu, not the compiler's.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(fileworks_arch i386)
set(fileworks_triple i686-linux-gnu)
set(fileworks_multiarch i386-linux-gnu)
set(fileworks_qemu qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
