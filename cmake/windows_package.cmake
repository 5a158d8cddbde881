# The Windows zip: `cpack -G ZIP` (script/package windows) makes
# fileworks-VERSION-windows-x86_64.zip of one folder holding the .exe files
# (fileworks_program() installs them at its top), the samples of each
# program, the licence and a short README for Windows users, the texts with
# CR LF line ends as Windows editors want them.
get_property(fileworks_built GLOBAL PROPERTY FILEWORKS_PROGRAMS)

# The samples that are text. They get CR LF line ends, as a program's own
# text files have on Windows; the programs read them either way. Every other
# sample (the record files, poleti.txt among them, and the sounds) is copied
# byte for byte.
set(fileworks_text_samples agecount/names.txt agelist/names1.txt balancelist/clients.dat tunemenu/Menu.txt
    tunemenu/Simpson.txt tunemenu/Vurko.txt)
foreach(program IN LISTS fileworks_built)
  file(GLOB samples RELATIVE ${PROJECT_SOURCE_DIR}/samples CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/samples/${program}/*)
  foreach(sample IN LISTS samples)
    set(source ${PROJECT_SOURCE_DIR}/samples/${sample})
    if(sample IN_LIST fileworks_text_samples)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
      file(READ ${source} text)
      string(REPLACE "\n" "\r\n" text "${text}")
      set(source ${PROJECT_BINARY_DIR}/packaging/samples/${sample})
      file(WRITE ${source} "${text}")
    endif()
    install(FILES ${source} DESTINATION samples/${program})
  endforeach()
endforeach()

configure_file(${PROJECT_SOURCE_DIR}/packaging/README-windows.txt ${PROJECT_BINARY_DIR}/packaging/README.txt
               @ONLY NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/packaging/README.txt DESTINATION .)
if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/packaging/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/LICENSE.txt DESTINATION .)
endif()

if(FILEWORKS_TESTS)
  # What `cmake --install` puts in the zip's folder.
  add_test(NAME windows_install_tree
           COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR} -DSOURCE=${PROJECT_SOURCE_DIR}
                   "-DPROGRAMS=${fileworks_built}" "-DTEXT_SAMPLES=${fileworks_text_samples}"
                   -P ${PROJECT_SOURCE_DIR}/cmake/windows_install_test.cmake)
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The fileworks developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small console programs that keep their data in files")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
