# SPDX-License-Identifier: GPL-3.0-or-later
# The Python module `veltrano` (engines only) and the terminal batch `veltrano-lote` over it.
# Built when pybind11, the Python headers and NumPy are found; VELTRANO_BUILD_PYTHON=OFF skips it.

# Debian's interpreter first: an interpreter of a user's own (pyenv, a venv) earlier on PATH
# lacks the Debian modules the tests use (numpy, pytest, distributed).
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "Python interpreter of the module")
endif()
find_package(Python3 COMPONENTS Interpreter Development.Module NumPy QUIET)
set(veltrano_python_found OFF)
if(Python3_FOUND AND Python3_NumPy_FOUND)
  set(PYBIND11_FINDPYTHON ON)
  find_package(pybind11 2.10 CONFIG QUIET)
  if(pybind11_FOUND)
    set(veltrano_python_found ON)
  endif()
endif()
# A project that adds the engines with add_subdirectory() gets the module only when it asks.
set(veltrano_python_default OFF)
if(veltrano_python_found AND VELTRANO_IS_ROOT)
  set(veltrano_python_default ON)
endif()
option(VELTRANO_BUILD_PYTHON "Build the Python module and veltrano-lote" ${veltrano_python_default})
if(VELTRANO_BUILD_PYTHON AND NOT veltrano_python_found)
  message(FATAL_ERROR "VELTRANO_BUILD_PYTHON needs pybind11-dev, python3-dev and python3-numpy")
endif()
if(VELTRANO_BUILD_PYTHON)
  include(GNUInstallDirs)
  # The layers are linked into a shared module.
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  # Where the module is importable in the build tree (tests, benchmarks).
  set(VELTRANO_PYTHON_BUILD_DIR "${PROJECT_BINARY_DIR}/python")
  if(NOT DEFINED VELTRANO_PYTHON_INSTALL_DIR)
    # Debian's place for packaged modules of every Python 3 version.
    set(VELTRANO_PYTHON_INSTALL_DIR "lib/python3/dist-packages")
  endif()
endif()
