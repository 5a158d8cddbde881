# Starts Wine for a test run (a prefix made once, then a server that stays
# up between the programs), or stops it.
#   cmake -DWINE=/usr/bin/wine -DPREFIX=dir -DACTION=start|stop -P wine.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(wine_dir ${WINE} DIRECTORY)
find_program(WINESERVER NAMES wineserver HINTS ${wine_dir} /usr/lib/wine REQUIRED)
find_program(WINEBOOT NAMES wineboot HINTS ${wine_dir} /usr/lib/wine REQUIRED)
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDEBUG} -all)
# No sound drivers, and no offer to install .NET or a browser engine.
set(ENV{WINEDLLOVERRIDES} "winealsa.drv,winepulse.drv,wineoss.drv,winejack.drv=d;mscoree,mshtml=")
unset(ENV{DISPLAY})

if(ACTION STREQUAL "start")
  if(NOT EXISTS ${PREFIX}/system.reg)
    message(STATUS "Making the Wine prefix ${PREFIX}")
    # The server it starts stays up a while after it: its output goes to files,
    # not pipes that would be waited on until it ends.
    execute_process(COMMAND ${WINEBOOT} -i RESULT_VARIABLE status INPUT_FILE /dev/null
                    OUTPUT_FILE ${PREFIX}.log ERROR_FILE ${PREFIX}.log)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "wineboot failed: ${status}")
    endif()
  endif()
  # A server of this prefix left from before (wineboot's, or a run cut
  # short) goes first. The new one stays up until it is stopped, and for a
  # minute after the last program at most, should the run be cut short.
  execute_process(COMMAND ${WINESERVER} -k OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND ${WINESERVER} -w OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND ${WINESERVER} -p60 RESULT_VARIABLE status INPUT_FILE /dev/null
                  OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "wineserver -p failed: ${status}")
  endif()
  # The first program of a session starts Wine's services (wineboot,
  # explorer, plugplay, ...), which take seconds and keep its standard
  # handles open while they run: a test would wait for them. They are
  # started here instead, onto files.
  execute_process(COMMAND ${WINEBOOT} RESULT_VARIABLE status INPUT_FILE /dev/null
                  OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "wineboot failed: ${status}")
  endif()
elseif(ACTION STREQUAL "stop")
  execute_process(COMMAND ${WINESERVER} -k)
  execute_process(COMMAND ${WINESERVER} -w)
else()
  message(FATAL_ERROR "ACTION must be start or stop")
endif()
