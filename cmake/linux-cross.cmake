# Cross-compiling for Linux on another architecture with Debian's cross
# compiler (g++-TRIPLE), the programs run, and tested, through qemu-user.
# Included by the architecture's own toolchain file, which names
# fileworks_arch (Debian's name), the GNU triple of the compiler, Debian's
# name for the folders of the architecture's libraries and headers
# (fileworks_multiarch, when it differs from the triple) and qemu's program.
set(CMAKE_SYSTEM_NAME Linux)
if(NOT fileworks_multiarch)
  set(fileworks_multiarch ${fileworks_triple})
endif()
set(CMAKE_LIBRARY_ARCHITECTURE ${fileworks_multiarch})
set(CMAKE_C_COMPILER ${fileworks_triple}-gcc)
set(CMAKE_CXX_COMPILER ${fileworks_triple}-g++)
# The architecture of the Debian package (cmake/packaging.cmake).
set(FILEWORKS_DEB_ARCH ${fileworks_arch})

# What the cross compiler lacks (headers, GoogleTest, the run-time libraries
# of the architecture) is in a sysroot unpacked from Debian's packages
# (script/sysroot). Headers and libraries come from there and from the cross
# compiler's own tree only, never from this machine's.
get_filename_component(FILEWORKS_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../build/sysroot/${fileworks_arch} ABSOLUTE)
if(NOT EXISTS ${FILEWORKS_SYSROOT}/.packages)
  message(FATAL_ERROR "No ${fileworks_arch} sysroot in ${FILEWORKS_SYSROOT}: script/bootstrap ${fileworks_arch} makes it")
endif()
set(CMAKE_FIND_ROOT_PATH ${FILEWORKS_SYSROOT} /usr/${fileworks_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
foreach(lang C CXX)
  set(CMAKE_${lang}_STANDARD_INCLUDE_DIRECTORIES ${FILEWORKS_SYSROOT}/usr/include/${fileworks_multiarch}
                                                 ${FILEWORKS_SYSROOT}/usr/include)
endforeach()
set(ENV{PKG_CONFIG_LIBDIR} ${FILEWORKS_SYSROOT}/usr/lib/${fileworks_multiarch}/pkgconfig:${FILEWORKS_SYSROOT}/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${FILEWORKS_SYSROOT})
set(ENV{PKG_CONFIG_PATH} "")

# The programs are run, and tested, through qemu, whose dynamic loader and
# libraries are the sysroot's.
find_program(FILEWORKS_QEMU ${fileworks_qemu} PATHS /usr/bin NO_CMAKE_FIND_ROOT_PATH)
if(FILEWORKS_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${FILEWORKS_QEMU} -L ${FILEWORKS_SYSROOT})
endif()
