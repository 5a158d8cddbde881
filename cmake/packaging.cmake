# Installing like a Linux program, and the Debian package.
#
# `cmake --install` puts the programs in bin/ (fileworks_program() gives each
# its rule), their manual pages in share/man/man1/ (man/), the sample files in
# share/fileworks/samples/PROGRAM/, and the README and changelog (compressed)
# and the copyright in share/doc/fileworks/. `cpack -G DEB` (script/package) makes the .deb of the
# same tree under /usr.

# Samples go with their program: none for a program that is not built.
get_property(fileworks_built GLOBAL PROPERTY FILEWORKS_PROGRAMS)
foreach(program IN LISTS fileworks_built)
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/samples/${program})
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/samples/${program}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/fileworks/samples
            FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
            DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()

# The changelog names the version it describes; a release with a stale
# changelog is caught here rather than by the package tools.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^${PROJECT_NAME} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog does not begin with version ${PROJECT_VERSION}: ${changelog_top}")
endif()

# The README, the accounts in docs/ that it links to, and the changelog go
# in compressed, as Debian keeps documents; the copyright file stays plain,
# where Debian looks for it.
find_program(GZIP gzip REQUIRED)
file(GLOB account_docs RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
set(compressed_docs)
set(compressed_accounts)
foreach(doc README.md packaging/changelog ${account_docs})
  get_filename_component(doc_name ${doc} NAME)
  get_filename_component(doc_dir ${doc} DIRECTORY)
  set(doc_out ${PROJECT_BINARY_DIR}/doc)
  if(doc_dir STREQUAL "docs")
    set(doc_out ${PROJECT_BINARY_DIR}/doc/docs)
  endif()
  set(doc_gz ${doc_out}/${doc_name}.gz)
  add_custom_command(
    OUTPUT ${doc_gz}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${doc} ${doc_out}/${doc_name}
    COMMAND ${GZIP} -9 -n -f ${doc_out}/${doc_name}
    DEPENDS ${PROJECT_SOURCE_DIR}/${doc}
    COMMENT "Compressing ${doc}"
    VERBATIM)
  if(doc_dir STREQUAL "docs")
    list(APPEND compressed_accounts ${doc_gz})
  else()
    list(APPEND compressed_docs ${doc_gz})
  endif()
endforeach()
add_custom_target(fileworks_docs ALL DEPENDS ${compressed_docs} ${compressed_accounts})
install(FILES ${compressed_docs} ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${compressed_accounts} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# The pictures of the programs' screens that the README shows, as they are.
file(GLOB screen_pictures CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/screens/*.svg)
install(FILES ${screen_pictures} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs/screens)

get_property(fileworks_pages GLOBAL PROPERTY FILEWORKS_MAN_PAGES)
if(FILEWORKS_TESTS AND NOT WIN32)
  # What `cmake --install` leaves in a fresh prefix.
  add_test(NAME install_tree
           COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR} -DSOURCE=${PROJECT_SOURCE_DIR}
                   "-DPROGRAMS=${fileworks_built}" "-DPAGES=${fileworks_pages}"
                   -P ${PROJECT_SOURCE_DIR}/cmake/install_test.cmake)
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The fileworks developers")
set(CPACK_PACKAGE_CONTACT "The fileworks developers <fileworks@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small console programs that keep their data in files")
set(CPACK_PACKAGE_DESCRIPTION
    "Thirteen small console programs, each a worked exercise in keeping data in
files under fixed names in the current directory: a hotel guest register
(guestbook), two builds of a staff record file (staffbook, staffbook2), a
flight register (flightdesk), a tune menu that plays a sound and scrolls a
text (tunemenu), four file exercises (hellohex, linejot, charpatch,
tokensplit) and four readers (balancelist, agecount, agelist, rawdoubles).
Four of them talk Bulgarian in Windows-1251, transcoded for the terminal.
Sample data files are in /usr/share/fileworks/samples.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(FILEWORKS_DEB_ARCH)
  # A cross build (cmake/linux-cross.cmake): the package is of that
  # architecture, and the libraries the programs link are found, with their
  # packages and versions (DEBIAN/symbols), in its sysroot.
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${FILEWORKS_DEB_ARCH})
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${FILEWORKS_SYSROOT}/lib/${CMAKE_LIBRARY_ARCHITECTURE}
                                                  ${FILEWORKS_SYSROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
# tunemenu loads SDL2 only when it first plays a sound, and the console loads
# terminfo only when it first clears the screen or sets colours, so neither
# is found among the linked libraries; without them tunemenu stays silent and
# the screen is neither cleared nor coloured.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsdl2-2.0-0, libtinfo6")
set(CPACK_FILEWORKS_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_FILEWORKS_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/prebuild.cmake)
include(CPack)
