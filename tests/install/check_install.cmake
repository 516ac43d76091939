# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -P: installs the Runtime component into WORK_DIR and checks what a desktop needs: the
# program the entry runs, a valid entry, and its icon in every size of the hicolor theme.
# Takes BINARY_DIR, WORK_DIR, VALIDATE (desktop-file-validate).
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BINARY_DIR}" --prefix "${WORK_DIR}"
                        --component Runtime
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

set(entry "${WORK_DIR}/share/applications/veltrano.desktop")
if(NOT EXISTS "${entry}")
  message(FATAL_ERROR "not installed: ${entry}")
endif()
execute_process(COMMAND "${VALIDATE}" "${entry}" RESULT_VARIABLE bad OUTPUT_VARIABLE said
                ERROR_VARIABLE said)
if(bad OR said MATCHES "error:")
  message(FATAL_ERROR "desktop-file-validate: ${said}")
endif()

file(STRINGS "${entry}" exec REGEX "^Exec=")
file(STRINGS "${entry}" icon REGEX "^Icon=")
string(REGEX REPLACE "^Exec=([^ ]+).*" "\\1" exec "${exec}")
string(REGEX REPLACE "^Icon=" "" icon "${icon}")
set(expected "${WORK_DIR}/bin/${exec}" "${WORK_DIR}/share/icons/hicolor/scalable/apps/${icon}.svg")
foreach(size 16 24 32 48 64 128 256)
  list(APPEND expected "${WORK_DIR}/share/icons/hicolor/${size}x${size}/apps/${icon}.png")
endforeach()
foreach(f IN LISTS expected)
  if(NOT EXISTS "${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
