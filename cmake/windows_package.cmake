# The Windows zip: `cpack -G ZIP` (script/package windows) makes
# fileworks-VERSION-windows-x86_64.zip of one folder holding the .exe files
# (fileworks_program() installs them at its top), the samples of each
# program, the licence and a short README for Windows users, with CR LF line
# ends as Notepad wants them.
get_property(fileworks_built GLOBAL PROPERTY FILEWORKS_PROGRAMS)
foreach(program IN LISTS fileworks_built)
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/samples/${program})
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/samples/${program} DESTINATION samples)
  endif()
endforeach()

configure_file(${PROJECT_SOURCE_DIR}/packaging/README-windows.txt ${PROJECT_BINARY_DIR}/packaging/README.txt
               @ONLY NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/packaging/README.txt DESTINATION .)
if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/packaging/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/LICENSE.txt DESTINATION .)
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The fileworks developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small console programs that keep their data in files")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
