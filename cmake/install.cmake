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
set(CPACK_COMPONENTS_ALL Runtime)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# Library dependencies come from dpkg-shlibdeps; the rest is what the program loads by name:
# its fonts and Qt's own Portuguese texts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME veltrano)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION science)
include(CPack)
