# The check that a document's double-quoted texts are the programs' own:
# the pages and the README quote the programs' output byte for byte, so
# each quoted text is found among the string literals of the programs'
# sources given or of the shared code (console/, platform/) that writes for
# them. The document's placeholders (words in capitals such as REASON, N or
# FILE, @VERSION@, "...", numbers, file names and the programs' names, which
# the code fills in) split a quote into the pieces that are checked. What a
# document quotes that no program writes (what the user types, an example
# built from data, a system's words) is listed in quoted-examples.txt beside
# this file, as a whole quote or such a piece.
#
# As a script, the lists joined by "|":
#   cmake -DDOCUMENT=README.md -DNAMES="a|b" -DSOURCES="a.cpp|b.cpp" -P quoted_texts.cmake
cmake_minimum_required(VERSION 3.25)
set(fileworks_quoted_texts_dir ${CMAKE_CURRENT_LIST_DIR})

# Fails naming each quote of `text` (from `document`) with a piece that no
# literal of `sources` holds; `names` are the programs the document is for.
function(fileworks_check_quoted_texts document text names sources)
  get_filename_component(root "${fileworks_quoted_texts_dir}" DIRECTORY)
  # The string literals, their escapes undone, both one after the other (a
  # text written from several literals) and a line each.
  file(GLOB shared ${root}/console/*.cpp ${root}/console/*.hpp ${root}/platform/*.cpp ${root}/platform/*.hpp)
  set(literals_joined "")
  set(literals_lines "")
  foreach(file IN LISTS sources shared)
    file(READ "${file}" code)
    string(REGEX MATCHALL "\"([^\"\\\\\n]|\\\\.)*\"" found "${code}")
    foreach(literal IN LISTS found)
      string(REGEX REPLACE "^\"(.*)\"$" "\\1" literal "${literal}")
      string(REPLACE "\\n" "\n" literal "${literal}")
      string(REPLACE "\\t" "\t" literal "${literal}")
      string(REPLACE "\\\"" "\"" literal "${literal}")
      string(REPLACE "\\\\" "\\" literal "${literal}")
      string(APPEND literals_joined "${literal}")
      string(APPEND literals_lines "${literal}\n")
    endforeach()
  endforeach()
  file(STRINGS "${fileworks_quoted_texts_dir}/quoted-examples.txt" examples REGEX "^[^#]" ENCODING UTF-8)
  set(known)
  foreach(example IN LISTS examples)
    foreach(name IN LISTS names ITEMS "\\*" "${document}")
      string(REPLACE "." "\\." name "${name}")
      if(example MATCHES "^${name}: (.*)$")
        list(APPEND known "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endforeach()
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  string(REGEX REPLACE "[ \t]*\n[ \t]*" " " text "${text}")
  string(REGEX MATCHALL "\"[^\"]*\"" quotes "${text}")
  set(unknown "")
  foreach(quote IN LISTS quotes)
    string(REGEX REPLACE "^\"(.*)\"$" "\\1" quote "${quote}")
    string(REPLACE "<semicolon>" ";" quote "${quote}")
    string(REPLACE "<open>" "[" quote "${quote}")
    string(REPLACE "<close>" "]" quote "${quote}")
    # The escapes of scdoc and Markdown, then the line feed and tab of the
    # quoted texts.
    string(REPLACE "\\*" "*" quote "${quote}")
    string(REPLACE "\\_" "_" quote "${quote}")
    string(REPLACE "\\\\" "\\" quote "${quote}")
    string(REPLACE "\\n" "\n" quote "${quote}")
    string(REPLACE "\\t" "\t" quote "${quote}")
    if("${quote}" IN_LIST known)
      continue()
    endif()
    set(pieces "${quote}")
    foreach(name IN LISTS names)
      string(REPLACE "${name}" "<piece>" pieces "${pieces}")
    endforeach()
    string(REPLACE "@VERSION@" "<piece>" pieces "${pieces}")
    string(REPLACE "..." "<piece>" pieces "${pieces}")
    string(REGEX REPLACE "[A-Za-z0-9]+\\.(txt|dat|wav)" "<piece>" pieces "${pieces}")
    # Twice, for two placeholders one blank apart.
    string(REGEX REPLACE "(^|[^A-Za-z0-9])[A-Z]+([^A-Za-z0-9]|$)" "\\1<piece>\\2" pieces "${pieces}")
    string(REGEX REPLACE "(^|[^A-Za-z0-9])[A-Z]+([^A-Za-z0-9]|$)" "\\1<piece>\\2" pieces "${pieces}")
    string(REGEX REPLACE "[0-9]+" "<piece>" pieces "${pieces}")
    string(REPLACE "<piece>" ";" pieces "${pieces}")
    foreach(piece IN LISTS pieces)
      string(REGEX REPLACE "^[ :]+" "" piece "${piece}")
      string(REGEX REPLACE "[ :]+$" "" piece "${piece}")
      string(LENGTH "${piece}" length)
      if(length LESS 2 OR "${piece}" IN_LIST known)
        continue()
      endif()
      string(FIND "${literals_joined}" "${piece}" at_joined)
      string(FIND "${literals_lines}" "${piece}" at_lines)
      if(at_joined EQUAL -1 AND at_lines EQUAL -1)
        string(APPEND unknown "  \"${quote}\" (\"${piece}\")\n")
        break()
      endif()
    endforeach()
  endforeach()
  if(NOT unknown STREQUAL "")
    message(FATAL_ERROR "${document} quotes what no source of ${names} writes (fix it, or list an input or "
                        "example in man/quoted-examples.txt):\n${unknown}")
  endif()
endfunction()

if(DOCUMENT)
  file(READ "${DOCUMENT}" document_text)
  get_filename_component(document_name "${DOCUMENT}" NAME)
  string(REPLACE "|" ";" names "${NAMES}")
  string(REPLACE "|" ";" sources "${SOURCES}")
  fileworks_check_quoted_texts("${document_name}" "${document_text}" "${names}" "${sources}")
endif()
