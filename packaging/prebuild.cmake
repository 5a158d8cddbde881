# Run by CPack on the staged tree before it makes the .deb: what only the
# Debian package carries. The lintian overrides go in, and the programs lose
# the .comment and .note sections, as Debian's own packages do.
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE staged_programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
if(NOT staged_programs)
  message(FATAL_ERROR "no programs staged under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(program IN LISTS staged_programs)
  execute_process(COMMAND "${CPACK_FILEWORKS_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip failed on ${program}")
  endif()
endforeach()
list(GET staged_programs 0 first)
get_filename_component(bin "${first}" DIRECTORY)
get_filename_component(prefix "${bin}" DIRECTORY)
# Copied, not installed: file(INSTALL) would put DESTDIR in front once more.
set(overrides "${prefix}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(COPY_FILE "${CPACK_FILEWORKS_SOURCE_DIR}/packaging/lintian-overrides" "${overrides}/fileworks")
file(CHMOD "${overrides}/fileworks" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
