# Files past 2 GiB and 4 GiB on every Linux build. On 32-bit hosts (armhf,
# i386) the C library's off_t, and with it every size and position our own
# system calls take (stat, ftruncate, pread), is 32 bits unless asked for 64;
# a record file's length then does not fit, and opening it fails. time_t is
# asked for in 64 bits too where the C library has it (glibc 2.34 on), so no
# wait or clock of ours ends in 2038. Both only widen what is already 64 bits
# on a 64-bit host. platform/files_posix.cpp fails the build should off_t
# still be narrower.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_compile_definitions(_FILE_OFFSET_BITS=64)
  include(CheckCSourceCompiles)
  set(CMAKE_REQUIRED_DEFINITIONS -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64)
  check_c_source_compiles("#include <time.h>
    _Static_assert(sizeof(time_t) >= 8, \"a 32-bit time_t\");
    int main(void) { return 0; }" FILEWORKS_TIME_BITS_64)
  unset(CMAKE_REQUIRED_DEFINITIONS)
  if(FILEWORKS_TIME_BITS_64)
    add_compile_definitions(_TIME_BITS=64)
  endif()
endif()
