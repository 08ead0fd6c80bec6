# Installs the desktop component into PREFIX and checks that the menu entry is valid there, starts
# the installed program and names an icon that the hicolor theme holds in every installed size.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                        --component desktop
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install of the desktop component failed: ${status}")
endif()

set(entry "${PREFIX}/share/applications/zova-fwupdate.desktop")
if(NOT EXISTS "${entry}")
  message(FATAL_ERROR "no desktop entry at ${entry}")
endif()
execute_process(COMMAND "${VALIDATE}" "${entry}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed desktop entry does not validate")
endif()

file(STRINGS "${entry}" exec REGEX "^Exec=")
file(STRINGS "${entry}" icon REGEX "^Icon=")
string(REGEX REPLACE "^Exec=([^ ]*).*" "\\1" exec "${exec}")
string(REGEX REPLACE "^Icon=" "" icon "${icon}")
if(NOT exec STREQUAL EXECUTABLE)
  message(FATAL_ERROR "Exec= starts '${exec}', but the program is installed as '${EXECUTABLE}'")
endif()
foreach(place scalable/apps/${icon}.svg 48x48/apps/${icon}.png 256x256/apps/${icon}.png)
  if(NOT EXISTS "${PREFIX}/share/icons/hicolor/${place}")
    message(FATAL_ERROR "icon '${icon}' missing: share/icons/hicolor/${place}")
  endif()
endforeach()
