# Checks one built manual page: man formats it without a warning (the check
# lintian makes), at 80 columns it hyphenates no word (so no file or program
# name is split at a line end) and names the folders of the samples and the
# documents as SAMPLES and DOCS, those under the install prefix, its NAME
# line gives apropos and whatis an entry, and it has every section a page of
# this suite carries.
#   cmake -DPAGE=build/man/x.1 -DSAMPLES=/usr/share/fileworks/samples -DDOCS=/usr/share/doc/fileworks
#         -P check.cmake
cmake_minimum_required(VERSION 3.25)
find_program(MAN man)
if(NOT MAN)
  message(FATAL_ERROR "man is needed to check the manual pages")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANROFFSEQ= MANWIDTH=80
          ${MAN} --warnings -E UTF-8 -l -Tutf8 -Z "${PAGE}"
  OUTPUT_QUIET ERROR_VARIABLE warnings RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "${PAGE}: man reports:\n${warnings}")
endif()
# The page as a reader sees it on a terminal of 80 columns, as plain text.
# A word hyphenated at a line end ends its line with the hyphen groff adds,
# U+2010 (a hyphen typed in the text is "-").
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80 MANROFFOPT=-P-cbou ${MAN} -E UTF-8 -l -Tutf8 "${PAGE}"
  OUTPUT_VARIABLE shown RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PAGE}: man could not show it")
endif()
string(REGEX MATCHALL "[^\n]*‐\n" hyphenated "${shown}")
if(hyphenated)
  message(FATAL_ERROR "${PAGE}: words hyphenated at a line end at 80 columns:\n${hyphenated}")
endif()
# Every path the page names for the samples or the documents is the build's.
function(check_folder ending folder)
  string(REGEX MATCHALL "[^ \n\"]*${ending}" named "${shown}")
  foreach(path IN LISTS named)
    if(NOT path STREQUAL folder)
      message(FATAL_ERROR "${PAGE}: names the folder ${path}, not ${folder}")
    endif()
  endforeach()
endfunction()
check_folder(/fileworks/samples "${SAMPLES}")
check_folder(/doc/fileworks "${DOCS}")
# The NAME line is what apropos and whatis show.
find_program(LEXGROG lexgrog)
if(LEXGROG)
  execute_process(COMMAND ${LEXGROG} "${PAGE}" OUTPUT_VARIABLE whatis RESULT_VARIABLE status)
  get_filename_component(name "${PAGE}" NAME_WE)
  if(NOT status EQUAL 0 OR NOT whatis MATCHES ": \"${name} - [^\n]+\"")
    message(FATAL_ERROR "${PAGE}: no usable NAME line: ${whatis}")
  endif()
endif()
file(READ "${PAGE}" roff)
get_filename_component(page_section "${PAGE}" LAST_EXT)
if(page_section STREQUAL ".7")
  set(sections NAME DESCRIPTION PROGRAMS OPTIONS "THE CONSOLE" "INPUT RULES" ENVIRONMENT FILES "EXIT STATUS"
      "SEE ALSO")
else()
  set(sections NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT "EXIT STATUS" EXAMPLES "BAD INPUT" "SEE ALSO")
endif()
foreach(section IN LISTS sections)
  string(FIND "${roff}" ".SH ${section}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE}: no ${section} section")
  endif()
endforeach()
