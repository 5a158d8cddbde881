# Tests of the Windows build. The programs, the console driver and the
# console test are Windows programs, built here and run through Wine; the
# end-to-end tests are the Linux ones, built for this machine in a build of
# their own (host-tests/) that starts each .exe through the emulator.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(FATAL_ERROR "The Windows tests need Wine (script/bootstrap windows installs it)")
endif()

add_executable(console_driver tests/harness/console_driver.cpp)
target_link_libraries(console_driver PRIVATE fileworks_console fileworks_platform)

# The console half on a real console: code page, attributes, cls.
add_executable(console_windows_test tests/windows/console_windows_test.cpp)
target_link_libraries(console_windows_test PRIVATE fileworks_console fileworks_platform)

# The programs on a console, started with every mix of console and
# redirected standard handles, and stopped with Ctrl-C.
get_property(windows_programs GLOBAL PROPERTY FILEWORKS_PROGRAMS)
add_executable(console_roads_test tests/windows/console_roads_test.cpp)
target_link_options(console_roads_test PRIVATE -static)
add_dependencies(console_roads_test ${windows_programs})

# One Wine prefix for the whole run, in the build tree, made once; its
# server stays up from the first test to the last, so that a program starts
# in tens of milliseconds rather than seconds.
set(FILEWORKS_WINEPREFIX ${CMAKE_BINARY_DIR}/wine)
foreach(action start stop)
  add_test(NAME wine_${action}
           COMMAND ${CMAKE_COMMAND} -DWINE=${CMAKE_CROSSCOMPILING_EMULATOR} -DPREFIX=${FILEWORKS_WINEPREFIX}
                   -DACTION=${action} -P ${PROJECT_SOURCE_DIR}/tests/windows/wine.cmake)
endforeach()
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)
# No debug channels, and no sound drivers: a sound starts and is not heard.
set(FILEWORKS_WINE_ENVIRONMENT WINEPREFIX=${FILEWORKS_WINEPREFIX} WINEDEBUG=-all
    WINEDLLOVERRIDES=winealsa.drv,winepulse.drv,wineoss.drv,winejack.drv=d)

# Skipped (status 77) when it finds no console: under ctest its output is a
# pipe; under a pseudo-terminal Wine gives it one.
add_test(NAME console_windows COMMAND console_windows_test)
find_program(FILEWORKS_SCRIPT script)
if(FILEWORKS_SCRIPT)
  add_test(NAME console_windows_on_a_console
           COMMAND ${FILEWORKS_SCRIPT} -qec "'${CMAKE_CROSSCOMPILING_EMULATOR}' '$<TARGET_FILE:console_windows_test>'"
                   /dev/null)
  # The programs clear the console: its report is shown from a file after.
  add_test(NAME console_roads_on_a_console
           COMMAND sh -c [=[script -qec "'$0' '$1' '$2'" /dev/null; status=$?; cat "$2"; exit $status]=]
                   ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:console_roads_test>
                   ${CMAKE_CURRENT_BINARY_DIR}/console_roads.log)
endif()
foreach(t console_windows console_windows_on_a_console console_roads_on_a_console)
  if(TEST ${t})
    set_tests_properties(${t} PROPERTIES SKIP_RETURN_CODE 77 FIXTURES_REQUIRED wine
                                         ENVIRONMENT "${FILEWORKS_WINE_ENVIRONMENT}")
  endif()
endforeach()

include(ExternalProject)
string(REPLACE ";" "," windows_program_list "${windows_programs}")
set(host_tests ${CMAKE_BINARY_DIR}/host-tests)
ExternalProject_Add(fileworks_host_tests
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${host_tests}
  LIST_SEPARATOR ,
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
             -DFILEWORKS_WERROR=${FILEWORKS_WERROR}
             -DFILEWORKS_PROGRAMS_DIR=${CMAKE_BINARY_DIR}/bin
             -DFILEWORKS_TESTED_PROGRAMS=${windows_program_list}
             -DFILEWORKS_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}
             -DFILEWORKS_WINEPREFIX=${FILEWORKS_WINEPREFIX}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON
  DEPENDS ${windows_programs} console_driver)

# ctest here runs the host build's tests too.
file(WRITE ${CMAKE_BINARY_DIR}/host_tests.cmake "subdirs(\"${host_tests}\")\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/host_tests.cmake)
