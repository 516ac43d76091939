# SPDX-License-Identifier: GPL-3.0-or-later
# Shared helpers: every layer globs its own sources so that engines can be added side by side
# without touching a common list.

function(veltrano_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra)
  endif()
endfunction()

# veltrano_layer(<name> DIRS <dir>... [EXCLUDE <dir>...] DEPS <target>... [PRIVATE_DEPS <target>...])
# Creates veltrano_<name> (alias veltrano::<name>) from every .cpp under DIRS, subfolders
# included, except those under EXCLUDE (a layer of its own). A layer without sources or with a
# dependency that is not a target stops the configuration: neither may drop out silently.
# PRIVATE_DEPS are libraries that no public header of the layer names.
function(veltrano_layer name)
  cmake_parse_arguments(L "" "" "DIRS;EXCLUDE;DEPS;PRIVATE_DEPS" ${ARGN})
  set(srcs)
  foreach(d IN LISTS L_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${d}/*.cpp")
    list(APPEND srcs ${found})
  endforeach()
  foreach(x IN LISTS L_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "^${x}/")
  endforeach()
  if(NOT srcs)
    message(FATAL_ERROR "Layer ${name}: no sources under ${L_DIRS}")
  endif()
  add_library(veltrano_${name} STATIC ${srcs})
  add_library(veltrano::${name} ALIAS veltrano_${name})
  target_include_directories(veltrano_${name} PUBLIC
    "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>" "$<INSTALL_INTERFACE:include/veltrano>")
  set_target_properties(veltrano_${name} PROPERTIES EXPORT_NAME ${name})
  # The public headers are C++20; a host project that reuses the engines gets that too.
  target_compile_features(veltrano_${name} PUBLIC cxx_std_20)
  foreach(kind DEPS PRIVATE_DEPS)
    set(scope PUBLIC)
    if(kind STREQUAL "PRIVATE_DEPS")
      set(scope PRIVATE)
    endif()
    foreach(dep IN LISTS L_${kind})
      if(NOT TARGET ${dep})
        message(FATAL_ERROR "Layer ${name}: dependency ${dep} is not a target")
      endif()
      target_link_libraries(veltrano_${name} ${scope} ${dep})
    endforeach()
  endforeach()
  veltrano_warnings(veltrano_${name})
endfunction()

# veltrano_test(<name> DIR <dir> DEPS <target>...)
# One GoogleTest program per test directory; every test_*.cpp in it joins.
function(veltrano_test name)
  cmake_parse_arguments(T "" "DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${T_DIR}/test_*.cpp")
  if(NOT srcs)
    message(FATAL_ERROR "Test ${name}: no test_*.cpp under ${T_DIR}")
  endif()
  set(exe veltrano_${name}_tests)
  add_executable(${exe} ${srcs})
  foreach(dep IN LISTS T_DEPS)
    if(NOT TARGET ${dep})
      message(FATAL_ERROR "Test ${name}: dependency ${dep} is not a target")
    endif()
    target_link_libraries(${exe} PRIVATE ${dep})
  endforeach()
  target_link_libraries(${exe} PRIVATE GTest::gtest GTest::gmock)
  if(EXISTS "${T_DIR}/main.cpp")
    target_sources(${exe} PRIVATE "${T_DIR}/main.cpp")
  else()
    target_link_libraries(${exe} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${exe} PRIVATE
    VELTRANO_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    VELTRANO_ARTIFACT_DIR="${VELTRANO_ARTIFACT_DIR}")
  target_include_directories(${exe} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  veltrano_warnings(${exe})
  gtest_discover_tests(${exe}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QPA_FONTDIR=/usr/share/fonts")
endfunction()
