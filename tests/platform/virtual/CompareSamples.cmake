# Regenerates the sample files into OUT and compares each with its copy in RESOURCES.
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
execute_process(COMMAND "${MAKER}" --out "${OUT}" RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "zova-make-samples failed (${made})")
endif()
foreach(name VIDEO.bin EEPROM.bin VIDEOBLE.bin SHA256SUMS virtual-camera.json)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUT}/${name}" "${RESOURCES}/${name}"
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "resources/${name} differs from what zova-make-samples makes; "
                        "run zova-make-samples --out resources")
  endif()
endforeach()
