# Builds one manual page: the scdoc source with @VERSION@ filled in, turned
# into roff (OUTPUT) with the folders @SAMPLES@ and @DOCS@ filled in, and
# compressed with gzip -9n (OUTPUT.gz), so the same sources give the same
# bytes.
#   cmake -DSCDOC=... -DGZIP=... -DSOURCE=x.1.scd -DOUTPUT=x.1 -DVERSION=1.2.3
#         -DSAMPLES=/usr/share/fileworks/samples -DDOCS=/usr/share/doc/fileworks -P scdoc.cmake
cmake_minimum_required(VERSION 3.25)
file(READ "${SOURCE}" text)
string(REPLACE "@VERSION@" "${VERSION}" text "${text}")
file(WRITE "${OUTPUT}.scd" "${text}")
execute_process(COMMAND "${SCDOC}" INPUT_FILE "${OUTPUT}.scd" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status
                ERROR_VARIABLE errors)
file(REMOVE "${OUTPUT}.scd")
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "${SOURCE}: ${errors}")
endif()
file(READ "${OUTPUT}" roff)
# The folders are filled in here rather than in the source, where scdoc
# would read an underscore in one as the start of italics; in roff only a
# backslash needs escaping.
foreach(folder SAMPLES DOCS)
  string(REPLACE "\\" "\\e" path "${${folder}}")
  string(REPLACE "@${folder}@" "${path}" roff "${roff}")
endforeach()
# A numbered item's text starts at the list's indent, where its next lines
# do: scdoc moves 4 columns back for the number and 3 on after it, a column
# too far for "1.". The move after is made what the number leaves of the 4.
string(REGEX MATCHALL "\\\\h'-04'[0-9]+\\.\\\\h'\\+03'" items "${roff}")
if(items)
  list(REMOVE_DUPLICATES items)
endif()
foreach(item IN LISTS items)
  string(REGEX REPLACE "^\\\\h'-04'([0-9]+\\.).*$" "\\1" number "${item}")
  string(LENGTH "${number}" width)
  math(EXPR after "4 - ${width}")
  if(after LESS 1)
    set(after 1)
  endif()
  string(REPLACE "${item}" "\\h'-04'${number}\\h'+0${after}'" roff "${roff}")
endforeach()
# No word is hyphenated at a line end, so file and program names stay whole
# (poleti.txt, flightdesk). scdoc asks for that before .TH, which sets
# hyphenation on again, so it is asked again after it.
string(REGEX REPLACE "(\n\\.TH [^\n]*\n)" "\\1.nh\n" roff "${roff}")
file(WRITE "${OUTPUT}" "${roff}")
execute_process(COMMAND "${GZIP}" -9 -n -c "${OUTPUT}" OUTPUT_FILE "${OUTPUT}.gz" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}.gz")
  message(FATAL_ERROR "gzip failed on ${OUTPUT}")
endif()
