# Public header spelling, installation, the CMake package, pkg-config and the
# Debian package. Included last by the top-level CMakeLists.txt.
#
# Sections: 1. headers for the build tree, 2. install rules, 3. CMake package
# and pkg-config file, 4. CPack.

# 1. Consumers write <strbank/store/table.h>. An installed tree has that
# layout; a build tree (add_subdirectory, FetchContent) gets forwarding headers
# under include/strbank/ so the same spelling works there. Forwarders rather
# than a link to src/: only what gets installed is reachable that way, and
# they need no symbolic links on Windows.
set(STRBANK_PUBLIC_HEADERS share/share.h store/table.h escape/escape.h)
# C++ only: the whole-table interface.
set(STRBANK_CXX_HEADERS table/table_file.h)
foreach(header IN LISTS STRBANK_PUBLIC_HEADERS STRBANK_CXX_HEADERS)
  file(CONFIGURE OUTPUT "${strbank_BINARY_DIR}/include/strbank/${header}"
    CONTENT "#include \"${strbank_SOURCE_DIR}/src/${header}\"\n")
endforeach()
target_include_directories(strbank PUBLIC $<BUILD_INTERFACE:${strbank_BINARY_DIR}/include>)

# A project that embeds strbank with add_subdirectory installs only its own files.
option(STRBANK_INSTALL "Generate the install and packaging rules" ${PROJECT_IS_TOP_LEVEL})
if(NOT STRBANK_INSTALL)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# 2. The program, the library, its headers, the manual and the format notes.
install(TARGETS strbank_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS strbank EXPORT strbankTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(header IN LISTS STRBANK_PUBLIC_HEADERS STRBANK_CXX_HEADERS)
  get_filename_component(subdir "${header}" DIRECTORY)
  install(FILES "${strbank_SOURCE_DIR}/src/${header}"
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/strbank/${subdir})
endforeach()
install(FILES "${strbank_SOURCE_DIR}/man/strbank.1" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(TARGETS strbank_text RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES "${strbank_SOURCE_DIR}/man/strbank-text.1" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${strbank_SOURCE_DIR}/README.md" "${strbank_SOURCE_DIR}/docs/format.md"
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# 3. find_package(strbank) gives strbank::strbank.
set(STRBANK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/strbank)
install(EXPORT strbankTargets NAMESPACE strbank:: DESTINATION ${STRBANK_CMAKE_DIR})
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/strbankConfig.cmake.in"
  "${strbank_BINARY_DIR}/strbankConfig.cmake" INSTALL_DESTINATION ${STRBANK_CMAKE_DIR})
# Before 1.0 a new minor version may change the interface.
write_basic_package_version_file("${strbank_BINARY_DIR}/strbankConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES "${strbank_BINARY_DIR}/strbankConfig.cmake"
  "${strbank_BINARY_DIR}/strbankConfigVersion.cmake" DESTINATION ${STRBANK_CMAKE_DIR})

# The .pc file finds its prefix from its own place (${pcfiledir}), so the same
# file serves `cmake --install --prefix ...`, DESTDIR staging and the package.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(STRBANK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(STRBANK_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH up "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
  string(REGEX REPLACE "/$" "" up "${up}")
  set(STRBANK_PC_PREFIX "\${pcfiledir}/${up}")
  set(STRBANK_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(STRBANK_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(STRBANK_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/strbank.pc.in" "${strbank_BINARY_DIR}/strbank.pc" @ONLY)
install(FILES "${strbank_BINARY_DIR}/strbank.pc" DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# 4. `cpack -G DEB`: one package with the program, its manual and the library.
# A Windows build packs the same files as a ZIP archive instead.
set(STRBANK_PACKAGE_MAINTAINER "strbank maintainers <maintainers@users.noreply.c-seed-3b8052fb.example>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_NAME strbank)
set(CPACK_PACKAGE_VENDOR "strbank maintainers")
set(CPACK_PACKAGE_CONTACT "${STRBANK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "strbank inspects and edits string tables: files of fixed-length records, one NUL-terminated text per record, as kept by programs that began on MS-DOS. The package holds the program strbank, its manual and the static library with its headers, CMake package and pkg-config file.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README "${strbank_SOURCE_DIR}/README.md")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${STRBANK_PACKAGE_MAINTAINER}")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # The library is static; the program's run-time needs come from
  # dpkg-shlibdeps where it is installed (dpkg-dev), else none are declared.
  find_program(STRBANK_DPKG_SHLIBDEPS dpkg-shlibdeps)
  mark_as_advanced(STRBANK_DPKG_SHLIBDEPS)
  if(STRBANK_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/\\\\.cache/")
include(CPack)
