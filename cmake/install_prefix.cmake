# What the install checks share: install_into_prefix installs BUILD into a
# fresh folder and sets `prefix` to it; end_install_check removes the folder
# and fails with the faults found, one a line.
function(install_into_prefix)
  set(prefix ${BUILD}/install-test)
  file(REMOVE_RECURSE ${prefix})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix}
                  OUTPUT_QUIET ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${errors}")
  endif()
  set(prefix ${prefix} PARENT_SCOPE)
endfunction()

function(end_install_check faults)
  file(REMOVE_RECURSE ${prefix})
  if(faults)
    list(JOIN faults "\n" text)
    message(FATAL_ERROR "${text}")
  endif()
endfunction()
