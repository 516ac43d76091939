# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` puts where, and the Debian package CPack makes of it. Two components:
# Runtime (the program, its desktop entry and icons) and Development (the engines for other
# CMake projects). CPack turns them into the packages veltrano and veltrano-dev.
include(GNUInstallDirs)

if(TARGET veltrano)
  install(TARGETS veltrano RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
  install(FILES "${PROJECT_SOURCE_DIR}/data/veltrano.desktop"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT Runtime)
  install(FILES "${PROJECT_SOURCE_DIR}/data/icons/veltrano.svg"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT Runtime)
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/data/icons/hicolor/"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor COMPONENT Runtime)
  install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION ${CMAKE_INSTALL_DOCDIR}
          RENAME copyright COMPONENT Runtime)
endif()

# The engines as an installed CMake package: find_package(Veltrano CONFIG) gives veltrano::<layer>.
option(VELTRANO_INSTALL_ENGINES "Install the engine libraries, headers and CMake package" ${VELTRANO_IS_ROOT})
if(VELTRANO_INSTALL_ENGINES)
  include(CMakePackageConfigHelpers)
  set(layers)
  foreach(layer numeric io plot plot_widgets core ui)
    if(TARGET veltrano_${layer})
      list(APPEND layers veltrano_${layer})
    endif()
  endforeach()
  set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Veltrano)
  install(TARGETS ${layers} EXPORT VeltranoTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/src/" DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/veltrano
          COMPONENT Development FILES_MATCHING PATTERN "*.h" PATTERN "app" EXCLUDE)
  install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/veltrano-dev
          RENAME copyright COMPONENT Development)
  install(EXPORT VeltranoTargets NAMESPACE veltrano:: DESTINATION ${cmake_dir}
          COMPONENT Development)
  configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/VeltranoConfig.cmake.in"
    "${PROJECT_BINARY_DIR}/VeltranoConfig.cmake" INSTALL_DESTINATION ${cmake_dir})
  write_basic_package_version_file("${PROJECT_BINARY_DIR}/VeltranoConfigVersion.cmake"
    COMPATIBILITY SameMajorVersion)
  install(FILES "${PROJECT_BINARY_DIR}/VeltranoConfig.cmake"
          "${PROJECT_BINARY_DIR}/VeltranoConfigVersion.cmake"
          DESTINATION ${cmake_dir} COMPONENT Development)
endif()

if(NOT VELTRANO_IS_ROOT)
  return()
endif()

set(CPACK_PACKAGE_NAME veltrano)
set(CPACK_PACKAGE_VENDOR "VELTRANO")
set(VELTRANO_PACKAGE_CONTACT "VELTRANO maintainers <maintainers@veltrano.invalid>"
    CACHE STRING "Maintainer field of the Debian packages")
set(CPACK_PACKAGE_CONTACT "${VELTRANO_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Bancada de física: gráficos de funções e análise de dados")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "A desktop workbench for physicists, in Brazilian Portuguese: plots of typed
expressions, import and analysis of measured data, model fits, thermal-lens
and Raman analysis, batch tables, PNG and PDF export.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# Library dependencies come from dpkg-shlibdeps; the rest is what the program loads by name:
# its fonts and Qt's own Portuguese texts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME veltrano)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "fonts-dejavu-core, qt6-translations-l10n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION science)
# The engines' headers need the development packages of what they use; the static libraries
# link them all.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME veltrano-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "cmake, pkg-config, qt6-base-dev, libeigen3-dev, libceres-dev, libboost-dev, libfftw3-dev, libquazip1-qt6-dev, libdeflate-dev, nlohmann-json3-dev")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "The engines of VELTRANO as static libraries with their C++ headers and a CMake
package: find_package(Veltrano CONFIG) gives the targets veltrano::numeric,
veltrano::io, veltrano::plot, veltrano::plot_widgets, veltrano::core and veltrano::ui.")
# The Python module and veltrano-lote (installed by src/python and src/cli).
if(VELTRANO_BUILD_PYTHON)
  list(APPEND CPACK_COMPONENTS_ALL Python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-veltrano)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  # The module is built for this interpreter's version; the rest comes from dpkg-shlibdeps.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}), python3 (<< ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}.999), python3-numpy, fonts-dejavu-core")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-distributed")
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION
      "The engines of VELTRANO as the Python module veltrano (NumPy arrays in and out):
data loading, the model library and automatic model choice, thermal-lens fits,
Raman deconvolution, smoothing, baselines, averaging and the batch, also on a
Dask cluster; and veltrano-lote, the batch from the terminal.")
endif()
include(CPack)
