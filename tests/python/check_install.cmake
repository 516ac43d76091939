# SPDX-License-Identifier: GPL-3.0-or-later
# The Python component installed into an empty prefix works without the build tree: the module
# imports from the installed folder and the installed veltrano-lote fits a file.
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BINARY_DIR}" --component Python
                        --prefix "${WORK_DIR}" RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install of the Python component failed")
endif()
set(ENV{PYTHONPATH} "${WORK_DIR}/${PY_DIR}")
execute_process(COMMAND "${PYTHON}" -c "import veltrano, sys; sys.exit(0 if veltrano.__file__.startswith('${WORK_DIR}') else 1)"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed module does not import from ${WORK_DIR}")
endif()
execute_process(COMMAND "${PYTHON}" "${WORK_DIR}/bin/veltrano-lote" --silencioso --modelo Linear
                        "${DATA}" --csv "${WORK_DIR}/t.csv" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT EXISTS "${WORK_DIR}/t.csv")
  message(FATAL_ERROR "installed veltrano-lote failed: ${err}")
endif()
foreach(f bin/veltrano-lote share/doc/python3-veltrano/copyright ${PY_DIR}/veltrano/_core.pyi)
  if(NOT EXISTS "${WORK_DIR}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
