# Checks one built manual page: man formats it without a warning (the check
# lintian makes), at 80 columns it hyphenates no word (so no file or program
# name is split at a line end), lines up the text of each list item with its
# item, and names the folders of the samples and the documents as SAMPLES and
# DOCS, those under the install prefix, its NAME line gives apropos and
# whatis an entry, and it has every section a page of this suite carries.
#
# Its ENVIRONMENT says what the locale's codeset changes: for a program
# (SOURCE, its source file) that runs "chcp 1251", the transcoding; for one
# that reads typed words or lines, the UTF-8 cut; for any other, nothing.
# And how the program ends (PROGRAM, the built program, run through
# EMULATOR, its words joined by "|", when that is set) is told the same way
# by its --help, by the README's table (README) and by fileworks(7)
# (OVERVIEW, its scdoc source): the words after "To end: " in its help.
#   cmake -DPAGE=build/man/x.1 -DSAMPLES=/usr/share/fileworks/samples -DDOCS=/usr/share/doc/fileworks
#         [-DSOURCE=x/x.cpp -DPROGRAM=build/bin/x -DEMULATOR=... -DREADME=README.md
#          -DOVERVIEW=man/fileworks.7.scd] -P check.cmake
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

# The page's lines at 80 columns, as a list: what CMake would read as list
# syntax in them (";", "[", "]") is put aside first.
string(REPLACE ";" "<semicolon>" text "${shown}")
string(REPLACE "[" "<open>" text "${text}")
string(REPLACE "]" "<close>" text "${text}")
# The bullet is one column and three bytes.
string(REPLACE "•" "*" text "${text}")
string(REPLACE "\n" ";" shown_lines "${text}")

# An item of a list (a number or a bullet, then at least two blanks) and the
# lines that go on with its text start in the same column; the item ends at
# an empty line, the next item, or a line less indented than its text.
set(item_column -1)
set(item "")
foreach(line IN LISTS shown_lines)
  if(line MATCHES "^( +)([0-9]+\\.|\\*)(  +)[^ ]")
    string(LENGTH "${CMAKE_MATCH_1}${CMAKE_MATCH_2}${CMAKE_MATCH_3}" item_column)
    set(item "${line}")
  elseif(item_column GREATER -1 AND line MATCHES "^( *)[^ ]")
    string(LENGTH "${CMAKE_MATCH_1}" indent)
    if(indent GREATER item_column OR (indent LESS item_column AND indent GREATER 7))
      message(FATAL_ERROR "${PAGE}: a list item's text goes on in another column at 80 columns:\n${item}\n${line}")
    endif()
    if(indent LESS item_column)
      set(item_column -1)
    endif()
  else()
    set(item_column -1)
  endif()
endforeach()

# A section's text at 80 columns, its lines joined again (a line may end at
# a hyphen of the text, which groff may break after).
function(section_text name out)
  string(FIND "${shown}" "\n${name}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE}: no ${name} section")
  endif()
  string(LENGTH "\n${name}\n" heading)
  math(EXPR at "${at} + ${heading}")
  string(SUBSTRING "${shown}" ${at} -1 rest)
  string(REGEX MATCH "\n[A-Z][^\n]*\n" next "${rest}")
  if(next)
    string(FIND "${rest}" "${next}" end)
    string(SUBSTRING "${rest}" 0 ${end} rest)
  endif()
  set(${out} "${rest}" PARENT_SCOPE)
endfunction()
function(joined text out)
  string(REGEX REPLACE "-\n +" "-" text "${text}")
  string(REGEX REPLACE "[ \n\t]+" " " text "${text}")
  string(STRIP "${text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

section_text(ENVIRONMENT environment)
if(NOT "\n${environment}" MATCHES "\n       LC_ALL, LC_CTYPE, LANG\n((           [^\n]*\n)+)")
  message(FATAL_ERROR "${PAGE}: no entry for LC_ALL, LC_CTYPE, LANG under ENVIRONMENT")
endif()
joined("${CMAKE_MATCH_1}" locale)
if(SOURCE)
  file(READ "${SOURCE}" source)
  if(source MATCHES "\"chcp 1251\"")
    set(needed transcoded)
  elseif(source MATCHES "platform::read_(word|line|typed_line|character)")
    set(needed UTF-8 cut)
  else()
    set(needed "Not used")
  endif()
else()
  # The overview: both.
  set(needed transcoded UTF-8 cut)
endif()
foreach(word IN LISTS needed)
  string(FIND "${locale}" "${word}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE}: ENVIRONMENT does not say what the codeset changes (\"${word}\"): ${locale}")
  endif()
endforeach()
if(NOT needed STREQUAL "Not used" AND locale MATCHES "^Not used")
  message(FATAL_ERROR "${PAGE}: ENVIRONMENT says the codeset is not used: ${locale}")
endif()

if(PROGRAM)
  get_filename_component(name "${PAGE}" NAME_WE)
  string(REPLACE "|" ";" emulator "${EMULATOR}")
  execute_process(COMMAND ${emulator} "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT help MATCHES "\nTo end: ([^.]*\\.)\n")
    message(FATAL_ERROR "${PAGE}: ${name} --help has no \"To end:\" sentence:\n${help}")
  endif()
  joined("${CMAKE_MATCH_1}" ending)
  # What the keys of the end of input follow, after a ";".
  string(REGEX REPLACE "[;.].*$" "" ending "${ending}")
  file(READ "${README}" readme)
  if(NOT readme MATCHES "\n\\| `${name}` \\|[^\n]* \\| ([^|\n]*) \\|\n")
    message(FATAL_ERROR "${README}: no row for ${name} in the table of programs")
  endif()
  string(REPLACE "`" "" row "${CMAKE_MATCH_1}")
  if(NOT row STREQUAL ending)
    message(FATAL_ERROR "${README}: the table ends ${name} with \"${row}\", its --help with \"${ending}\"")
  endif()
  file(READ "${OVERVIEW}" overview)
  if(NOT overview MATCHES "\n\\*${name}\\*\\(1\\)\n((\t[^\n]*\n)+)")
    message(FATAL_ERROR "${OVERVIEW}: no entry for ${name} under PROGRAMS")
  endif()
  joined("${CMAKE_MATCH_1}" entry)
  string(FIND "${entry}" "To end: ${ending}." at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${OVERVIEW}: the entry for ${name} does not say \"To end: ${ending}.\": ${entry}")
  endif()
endif()

# Every text a program's page quotes is the program's own (quoted_texts.cmake).
if(SOURCE)
  get_filename_component(name "${PAGE}" NAME_WE)
  get_filename_component(here "${CMAKE_CURRENT_LIST_FILE}" DIRECTORY)
  include(${here}/quoted_texts.cmake)
  file(READ "${here}/${name}.1.scd" scd)
  # The title line quotes the manual's own names.
  string(FIND "${scd}" "\n" title_end)
  math(EXPR title_end "${title_end} + 1")
  string(SUBSTRING "${scd}" ${title_end} -1 scd)
  fileworks_check_quoted_texts("${name}.1.scd" "${scd}" "${name}" "${SOURCE}")
endif()
