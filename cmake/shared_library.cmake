# The shared library libstrbank.so (a DLL on Windows, below), linked from the
# objects the static archive is made of (strbank_objects, compiled position-independent and of hidden
# visibility). It exports only the public interface: hidden visibility, and a
# version script, since visibility alone still exports the vague-linkage
# std:: symbols that templates leave behind. It uses the system's C++
# run-time: a static copy inside a shared library would split error
# categories and type information from the program's.
#
# While the version is below 1.0 any minor release may change the ABI, so the
# SONAME carries the minor version: libstrbank.so.0.1.

# Nested namespaces that hold the inside of the library; the version script
# exports every other name of namespace strbank (the public C++ interface).
# The list is one file, which the ABI check reads too.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/internal_namespaces.txt" STRBANK_INTERNAL_NAMESPACES
  REGEX "^[a-z_]+$")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${CMAKE_CURRENT_LIST_DIR}/internal_namespaces.txt")

# Glob patterns matching "strbank::" followed by anything that does not begin
# with one of the internal namespaces and "::". A version script cannot
# subtract (a global wildcard wins over a local one), so the complement is
# spelled out as a trie: at every prefix of an internal name, any character
# but the ones that continue one.
function(strbank_public_cxx_patterns out)
  set(prefixes "")
  foreach(word IN LISTS STRBANK_INTERNAL_NAMESPACES)
    string(LENGTH "${word}:" length)
    foreach(i RANGE 0 ${length})
      if(i LESS length)
        string(SUBSTRING "${word}:" 0 ${i} prefix)
        list(APPEND prefixes "<${prefix}>")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES prefixes)
  set(patterns "")
  foreach(entry IN LISTS prefixes)
    string(REGEX REPLACE "^<(.*)>$" "\\1" prefix "${entry}")
    string(LENGTH "${prefix}" plen)
    set(next "")
    foreach(word IN LISTS STRBANK_INTERNAL_NAMESPACES)
      string(LENGTH "${word}:" wlen)
      if(wlen GREATER plen)
        string(SUBSTRING "${word}:" 0 ${plen} head)
        if(head STREQUAL prefix)
          string(SUBSTRING "${word}:" ${plen} 1 c)
          string(FIND "${next}" "${c}" seen)
          if(seen EQUAL -1)
            string(APPEND next "${c}")
          endif()
        endif()
      endif()
    endforeach()
    # ld's script lexer takes ":" only in pairs; a set lists a member twice alike.
    string(REPLACE ":" "::" next "${next}")
    foreach(kind "" "typeinfo?for?" "typeinfo?name?for?" "vtable?for?")
      list(APPEND patterns "${kind}strbank::${prefix}[!${next}]*")
    endforeach()
  endforeach()
  list(JOIN patterns ";\n      " joined)
  set(${out} "${joined};" PARENT_SCOPE)
endfunction()

option(STRBANK_BUILD_SHARED "Build the shared library (libstrbank.so, or a DLL on Windows) beside the static archive" ON)
if(NOT STRBANK_BUILD_SHARED)
  return()
endif()
set(STRBANK_ABI_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})

# Windows: the DLL libstrbank-0.1.dll, whose name carries the ABI as the
# SONAME does, and its import library libstrbank.dll.a, which -lstrbank
# finds before the archive. It exports what STRBANK_API marks, which is
# __declspec(dllexport) only while the DLL's own objects compile: the same
# sources compile a second time for it, so that the archive carries no
# export marks and a program or DLL that links the archive exports nothing
# of ours. It keeps its C++ and threads run-times inside, so that it needs
# no DLL but Windows' own and C programs and other languages load it alone.
# A C++ program that passes std:: objects across (TableFile, TableError)
# gets them from the DLL's copy of the run-time; it may link the archive
# instead.
if(WIN32)
  add_library(strbank_shared SHARED $<TARGET_PROPERTY:strbank_objects,SOURCES>)
  add_library(strbank::shared ALIAS strbank_shared)
  target_compile_definitions(strbank_shared PRIVATE STRBANK_BUILDING_LIBRARY STRBANK_BUILDING_DLL)
  target_link_libraries(strbank_shared PRIVATE strbank_internal strbank_warnings)
  target_compile_features(strbank_shared PUBLIC cxx_std_20)
  target_include_directories(strbank_shared PUBLIC
    $<BUILD_INTERFACE:${strbank_BINARY_DIR}/include>
    $<INSTALL_INTERFACE:include>)
  target_compile_definitions(strbank_shared INTERFACE STRBANK_DLL)
  set_target_properties(strbank_shared PROPERTIES
    OUTPUT_NAME strbank
    RUNTIME_OUTPUT_NAME strbank-${STRBANK_ABI_VERSION}
    VERSION ${STRBANK_ABI_VERSION})
  target_link_options(strbank_shared PRIVATE -static -static-libgcc -static-libstdc++
    "LINKER:--no-undefined")
  return()
endif()

strbank_public_cxx_patterns(STRBANK_PUBLIC_CXX_PATTERNS)
list(JOIN STRBANK_INTERNAL_NAMESPACES ", " STRBANK_INTERNAL_NAMESPACES_TEXT)
configure_file("${CMAKE_CURRENT_LIST_DIR}/strbank.map.in" "${strbank_BINARY_DIR}/strbank.map" @ONLY)

add_library(strbank_shared SHARED $<TARGET_OBJECTS:strbank_objects>)
add_library(strbank::shared ALIAS strbank_shared)
target_compile_features(strbank_shared PUBLIC cxx_std_20)
target_include_directories(strbank_shared PUBLIC
  $<BUILD_INTERFACE:${strbank_BINARY_DIR}/include>
  $<INSTALL_INTERFACE:include>)
set_target_properties(strbank_shared PROPERTIES
  OUTPUT_NAME strbank
  VERSION ${PROJECT_VERSION}
  SOVERSION ${STRBANK_ABI_VERSION}
  LINK_DEPENDS "${strbank_BINARY_DIR}/strbank.map")
# --no-undefined: every need of the library, the C++ run-time first, is
# recorded in it, so a C program links with nothing else.
target_link_options(strbank_shared PRIVATE
  "LINKER:--version-script=${strbank_BINARY_DIR}/strbank.map" "LINKER:--no-undefined")
