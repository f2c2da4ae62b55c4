# Installation, the CMake package, pkg-config and the Debian package.
# Included last by the top-level CMakeLists.txt.
#
# Sections: 1. install rules, 2. CMake package and pkg-config file, 3. CPack.

# A project that embeds strbank with add_subdirectory installs only its own files.
option(STRBANK_INSTALL "Generate the install and packaging rules" ${PROJECT_IS_TOP_LEVEL})
if(NOT STRBANK_INSTALL)
  return()
endif()

# Libraries go where Debian keeps them: lib/<multiarch triplet> (so that
# libraries of several architectures can be installed side by side, Debian
# Policy 9.1.1), taken from the compiler, else from dpkg-architecture, else
# plain lib on systems without multiarch. GNUInstallDirs does this itself only
# for the prefix /usr, and the packages are staged under another prefix.
# A CMAKE_INSTALL_LIBDIR given by the user stays as given.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(strbank_multiarch "")
  execute_process(COMMAND ${CMAKE_C_COMPILER} -print-multiarch
    OUTPUT_VARIABLE strbank_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE strbank_result ERROR_QUIET)
  if(NOT strbank_result EQUAL 0)
    set(strbank_multiarch "")
  endif()
  if(strbank_multiarch STREQUAL "" AND NOT CMAKE_CROSSCOMPILING)
    find_program(STRBANK_DPKG_ARCHITECTURE dpkg-architecture)
    mark_as_advanced(STRBANK_DPKG_ARCHITECTURE)
    if(STRBANK_DPKG_ARCHITECTURE)
      execute_process(COMMAND ${STRBANK_DPKG_ARCHITECTURE} -qDEB_HOST_MULTIARCH
        OUTPUT_VARIABLE strbank_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE strbank_result ERROR_QUIET)
      if(NOT strbank_result EQUAL 0)
        set(strbank_multiarch "")
      endif()
    endif()
  endif()
  if(strbank_multiarch MATCHES "^[a-z0-9_]+-[a-z0-9_]+-[a-z0-9_]+$")
    set(CMAKE_INSTALL_LIBDIR "lib/${strbank_multiarch}" CACHE PATH
      "Object code libraries (lib/<multiarch triplet> where the system has one)")
  endif()
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# 1. Components, which the Debian package splits as Debian's rules for
# shared libraries ask: "runtime" (the shared library under its SONAME),
# "development" (headers, the link libstrbank.so, the static archive, the
# CMake package, pkg-config), "program" (strbank, its manual and notes) and
# "python" (the Python package).
install(TARGETS strbank_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
# Exported as strbank::static; strbankConfig.cmake makes strbank::strbank.
set_target_properties(strbank PROPERTIES EXPORT_NAME static)
install(TARGETS strbank EXPORT strbankTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
if(TARGET strbank_shared)
  set_target_properties(strbank_shared PROPERTIES EXPORT_NAME shared)
  # On Windows the DLL goes to bin, beside the programs, where Windows finds
  # it, and its import library to lib.
  install(TARGETS strbank_shared EXPORT strbankTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
endif()
foreach(header IN LISTS STRBANK_PUBLIC_HEADERS)
  get_filename_component(subdir "${header}" DIRECTORY)
  install(FILES "${strbank_SOURCE_DIR}/src/${header}"
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/strbank/${subdir} COMPONENT development)
endforeach()
install(TARGETS strbank_text RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
# Manual pages are installed compressed where gzip is found (Debian Policy
# 12.1; man finds them so): -n keeps the name and time out, so that a build
# gives the same bytes each time.
find_program(STRBANK_GZIP gzip)
mark_as_advanced(STRBANK_GZIP)
function(strbank_gzip source output)
  add_custom_command(OUTPUT "${output}"
    COMMAND "${STRBANK_GZIP}" -n -9 -c "${source}" > "${output}"
    DEPENDS "${source}" VERBATIM)
endfunction()
set(strbank_man_pages "")
foreach(page strbank.1 strbank-text.1)
  if(STRBANK_GZIP AND NOT WIN32)
    strbank_gzip("${strbank_SOURCE_DIR}/man/${page}" "${strbank_BINARY_DIR}/man/${page}.gz")
    list(APPEND strbank_man_pages "${strbank_BINARY_DIR}/man/${page}.gz")
  else()
    list(APPEND strbank_man_pages "${strbank_SOURCE_DIR}/man/${page}")
  endif()
endforeach()
# Built with everything else: install rules do not build custom outputs.
add_custom_target(strbank_man_pages ALL DEPENDS ${strbank_man_pages})
install(FILES ${strbank_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
install(FILES "${strbank_SOURCE_DIR}/README.md" "${strbank_SOURCE_DIR}/docs/format.md"
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)
# The Python package, a fourth component "python", where Debian's python3
# looks under the prefix (lib/python3/dist-packages, for every Python 3
# version). It calls the shared library, so there is none without it, and
# none for Windows until a Windows Python can test it.
if(TARGET strbank_shared AND NOT WIN32)
  set(STRBANK_INSTALL_PYTHONDIR lib/python3/dist-packages CACHE PATH
    "Where the Python package is installed, under the prefix")
  install(DIRECTORY "${strbank_SOURCE_DIR}/python/strbank" DESTINATION ${STRBANK_INSTALL_PYTHONDIR}
    COMPONENT python FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
  # The package finds the library of its own prefix by the library's place
  # relative to the package: a prefix moved as a whole still works, and a
  # private one needs only PYTHONPATH. Absolute where a directory is.
  if(NOT WIN32)
    set(strbank_python_package "${STRBANK_INSTALL_PYTHONDIR}/strbank")
    set(strbank_python_libdir "${CMAKE_INSTALL_LIBDIR}")
    if(IS_ABSOLUTE "${strbank_python_libdir}")
      set(strbank_python_library "${strbank_python_libdir}")
    elseif(IS_ABSOLUTE "${strbank_python_package}")
      set(strbank_python_library "${CMAKE_INSTALL_FULL_LIBDIR}")
    else()
      file(RELATIVE_PATH strbank_python_library "/prefix/${strbank_python_package}"
        "/prefix/${strbank_python_libdir}")
    endif()
    file(GENERATE OUTPUT "${strbank_BINARY_DIR}/python/_installed.py" CONTENT
"\"\"\"Written by the install: where the library of this prefix lies, relative to
the package.\"\"\"

LIBRARY = \"${strbank_python_library}/$<TARGET_SONAME_FILE_NAME:strbank_shared>\"
")
    install(FILES "${strbank_BINARY_DIR}/python/_installed.py"
      DESTINATION "${strbank_python_package}" COMPONENT python)
  endif()
endif()

# 2. find_package(strbank) gives strbank::strbank: the shared library where
# there is one, else (Windows, or STRBANK_USE_STATIC set before the call) the
# static archive. pkg-config gives the same: `strbank` the shared library,
# `strbank-static` the archive with the C++ run-time it needs.
set(STRBANK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/strbank)
install(EXPORT strbankTargets NAMESPACE strbank:: DESTINATION ${STRBANK_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/strbankConfig.cmake.in"
  "${strbank_BINARY_DIR}/strbankConfig.cmake" INSTALL_DESTINATION ${STRBANK_CMAKE_DIR})
# Before 1.0 a new minor version may change the interface.
write_basic_package_version_file("${strbank_BINARY_DIR}/strbankConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES "${strbank_BINARY_DIR}/strbankConfig.cmake"
  "${strbank_BINARY_DIR}/strbankConfigVersion.cmake" DESTINATION ${STRBANK_CMAKE_DIR}
  COMPONENT development)

# The .pc files find their prefix from their own place (${pcfiledir}), so the
# same file serves `cmake --install --prefix ...`, DESTDIR staging and the package.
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
set(STRBANK_PC_CFLAGS "-I\${includedir}")
if(TARGET strbank_shared)
  set(STRBANK_PC_KIND "shared")
  # -lstrbank: libstrbank.so, or on Windows the DLL's import library
  # libstrbank.dll.a, which the linker takes before the archive.
  set(STRBANK_PC_LIBS "-L\${libdir} -lstrbank")
  if(WIN32)
    set(STRBANK_PC_KIND "DLL")
    string(APPEND STRBANK_PC_CFLAGS " -DSTRBANK_DLL")
  endif()
else()
  set(STRBANK_PC_KIND "static, C++20")
  set(STRBANK_PC_LIBS "-L\${libdir} -lstrbank -lstdc++")
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/strbank.pc.in" "${strbank_BINARY_DIR}/strbank.pc" @ONLY)
# The archive by its file name, so that the linker does not take the shared
# library beside it; a C program links the C++ run-time the archive needs.
set(STRBANK_PC_KIND "static")
set(STRBANK_PC_CFLAGS "-I\${includedir}")
set(STRBANK_PC_LIBS "\${libdir}/libstrbank.a -lstdc++ -lm")
configure_file("${CMAKE_CURRENT_LIST_DIR}/strbank.pc.in" "${strbank_BINARY_DIR}/strbank-static.pc" @ONLY)
install(FILES "${strbank_BINARY_DIR}/strbank.pc" "${strbank_BINARY_DIR}/strbank-static.pc"
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# 3. `cpack -G DEB`: four packages, named as Debian names them: the run-time
# library after its SONAME (libstrbank0.1), its development files
# (libstrbank-dev), the program (strbank) and the Python package
# (python3-strbank). A Windows build packs the same
# files as one ZIP archive instead.
set(STRBANK_PACKAGE_MAINTAINER "strbank maintainers <maintainers@users.noreply.c-seed-3b8052fb.example>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_NAME strbank)
set(CPACK_PACKAGE_VENDOR "strbank maintainers")
set(CPACK_PACKAGE_CONTACT "${STRBANK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README "${strbank_SOURCE_DIR}/README.md")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${STRBANK_PACKAGE_MAINTAINER}")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL program runtime development)
  if(NOT TARGET strbank_shared)
    list(REMOVE_ITEM CPACK_COMPONENTS_ALL runtime)
  else()
    list(APPEND CPACK_COMPONENTS_ALL python)
  endif()
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  # The packages are Debian's packaging of an upstream release: their
  # version carries the revision of the newest entry of cmake/debian/changelog
  # made for this release (0.1.0-1), and that changelog is installed as
  # changelog.Debian.gz (Debian Policy 12.7).
  file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/debian/changelog" strbank_changelog_head LIMIT_COUNT 1)
  if(strbank_changelog_head MATCHES "^strbank \\(${PROJECT_VERSION}-([A-Za-z0-9.+~]+)\\) ")
    set(CPACK_DEBIAN_PACKAGE_RELEASE "${CMAKE_MATCH_1}")
  else()
    message(WARNING "cmake/debian/changelog does not begin with an entry for ${PROJECT_VERSION}: "
      "add one before building the Debian packages")
    set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  endif()
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)

  set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME strbank)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
  # Extended descriptions: lines under 80 columns (Debian Policy 5.6.13).
  set(CPACK_COMPONENT_PROGRAM_DESCRIPTION [[
strbank inspects and edits string tables: files of fixed-length records,
one NUL-terminated text per record, as kept by programs that began on MS-DOS.
It opens them in the DOS file-sharing modes those programs use, so that it
can work beside them.
This package holds the programs strbank and strbank-text, their manuals and
the notes on the table format.]])

  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libstrbank${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  # A shlibs file for the package that holds the shared library; CPack adds
  # the ldconfig calls of its maintainer scripts.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_COMPONENT_RUNTIME_DESCRIPTION [[
The strbank library is for C and C++ programs that read and write string
tables (files of fixed-length records, one text per record, as kept by
programs that began on MS-DOS) in DOS file-sharing modes.
This package holds the shared library.]])

  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libstrbank-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION [[
The strbank library is for C and C++ programs that read and write string
tables (files of fixed-length records, one text per record, as kept by
programs that began on MS-DOS) in DOS file-sharing modes.
This package holds what building against it needs: the headers, the static
archive, the link to the shared library, the CMake package and the
pkg-config files.]])

  # python3-strbank: the pure Python package, for every architecture, on the
  # library of its own version (which its import checks again).
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-strbank)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
  set(CPACK_COMPONENT_PYTHON_DEPENDS runtime)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3:any")
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION [[
The strbank library reads and writes string tables (files of fixed-length
records, one text per record, as kept by programs that began on MS-DOS) in
DOS file-sharing modes.
This package holds its Python 3 module strbank: whole tables read and
replaced atomically, single records read and written in place.]])

  # Each package has its copyright file and changelog (Debian Policy 12.5,
  # 12.7). They are packaging files: installed only with their component
  # (as CPack installs), not by a plain `cmake --install`.
  set(STRBANK_ABI ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
  configure_file("${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in"
    "${strbank_BINARY_DIR}/debian/copyright" @ONLY)
  if(STRBANK_GZIP)
    strbank_gzip("${CMAKE_CURRENT_LIST_DIR}/debian/changelog"
      "${strbank_BINARY_DIR}/debian/changelog.Debian.gz")
    add_custom_target(strbank_debian_changelog ALL
      DEPENDS "${strbank_BINARY_DIR}/debian/changelog.Debian.gz")
  else()
    message(WARNING "gzip not found: the Debian packages will have no changelog "
      "and uncompressed manual pages")
  endif()
  foreach(component program runtime development python)
    string(TOUPPER ${component} upper)
    if(STRBANK_GZIP AND component IN_LIST CPACK_COMPONENTS_ALL)
      install(FILES "${strbank_BINARY_DIR}/debian/copyright"
        "${strbank_BINARY_DIR}/debian/changelog.Debian.gz"
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
        COMPONENT ${component} EXCLUDE_FROM_ALL)
    endif()
  endforeach()

  # ldconfig runs through dpkg's trigger, as Debian asks of a package with a
  # shared library in a directory ldconfig reads (Debian Policy 8.1.1).
  # CPack 3.25 still adds ldconfig to the postinst and postrm as well.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${CMAKE_CURRENT_LIST_DIR}/debian/triggers")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)

  # Multi-Arch: same for both library packages: every file they hold is
  # either under the multiarch directory or the same on every architecture,
  # so libstrbank0.1:amd64 and libstrbank0.1:i386 can be installed together.
  # CPack has no variable for the field before CMake 3.31; there it follows
  # the Priority line, which CPack writes as given.
  if(CMAKE_VERSION VERSION_LESS 3.31)
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_PRIORITY "optional\nMulti-Arch: same")
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_PRIORITY "optional\nMulti-Arch: same")
  else()
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_MULTIARCH same)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_MULTIARCH same)
  endif()

  # What the program and the library need at run time comes from
  # dpkg-shlibdeps where it is installed (dpkg-dev), else none is declared.
  find_program(STRBANK_DPKG_SHLIBDEPS dpkg-shlibdeps)
  mark_as_advanced(STRBANK_DPKG_SHLIBDEPS)
  if(STRBANK_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/\\\\.cache/")
include(CPack)
