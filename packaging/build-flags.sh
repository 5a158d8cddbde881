# The build of the Debian package, sourced by script/package and by
# script/bench (which measures the programs users install): Debian's own
# build flags with its hardening, NDEBUG as in the release presets, and the
# system's shared C++ run-time library; the compilers are the caller's. Sets
# package_cflags, package_cxxflags and package_ldflags, and
# package_cmake_flags, the CMake arguments of that build, for the host
# dpkg-buildflags is asked about (DEB_HOST_ARCH). Run from the source tree:
# dpkg-buildflags maps its path out of the debug information.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
package_cflags="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS) -DNDEBUG"
package_cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS) -DNDEBUG"
package_ldflags=$(dpkg-buildflags --get LDFLAGS)
package_cmake_flags=(
  -DCMAKE_BUILD_TYPE=None
  "-DCMAKE_C_FLAGS=$package_cflags" "-DCMAKE_CXX_FLAGS=$package_cxxflags"
  "-DCMAKE_EXE_LINKER_FLAGS=$package_ldflags"
)
