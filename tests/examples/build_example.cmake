# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -P: builds examples/fit as a project of its own and runs it on its data file.
#   MODE=find_package      installs the engines from BINARY_DIR into a fresh prefix first
#   MODE=add_subdirectory  builds the engines from SOURCE_DIR inside the example's build
# Also takes SOURCE_DIR, BINARY_DIR, WORK_DIR, GENERATOR, CXX_COMPILER, CXX_FLAGS, LINKER_FLAGS.
cmake_minimum_required(VERSION 3.25)

set(example "${SOURCE_DIR}/examples/fit")
set(build "${WORK_DIR}/build")
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
if(cores GREATER 4)
  set(cores 4)
endif()

# The build's own flags (a sanitizer's, say): the engines' libraries need them to link.
set(args -G "${GENERATOR}" -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
         "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
if(MODE STREQUAL "find_package")
  set(prefix "${WORK_DIR}/prefix")
  file(REMOVE_RECURSE "${prefix}")
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BINARY_DIR}" --prefix "${prefix}"
                          --component Development
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  list(APPEND args -DCMAKE_PREFIX_PATH=${prefix} -DVELTRANO_SOURCE_DIR=)
elseif(MODE STREQUAL "add_subdirectory")
  # No optimisation: the engines compile in about half the time and the example fits in
  # milliseconds all the same.
  list(APPEND args -DVELTRANO_SOURCE_DIR=${SOURCE_DIR} -DCMAKE_BUILD_TYPE=)
else()
  message(FATAL_ERROR "MODE must be find_package or add_subdirectory, not '${MODE}'")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -S "${example}" -B "${build}" ${args}
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}" --parallel ${cores}
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${build}/fit_example" "${example}/peak.dat"
                OUTPUT_VARIABLE out COMMAND_ERROR_IS_FATAL ANY)
message("${out}")
if(NOT out MATCHES "^Modelo: Gaussiano\nR² = 0\\.99")
  message(FATAL_ERROR "the example did not print the Gaussian fit of peak.dat")
endif()
