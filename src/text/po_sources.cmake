# The PO module of strbank-text: templates written, PO files read and applied.
add_library(strbank_po STATIC
  ${CMAKE_CURRENT_LIST_DIR}/po_string.cpp
  ${CMAKE_CURRENT_LIST_DIR}/po_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/po_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/po_apply.cpp)
target_include_directories(strbank_po PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(strbank_po PRIVATE strbank_warnings)
if(STRBANK_BUILD_TESTS)
  target_sources(strbank_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/po_string_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/po_reader_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/po_writer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/po_apply_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/po_gettext_test.cpp)
  target_link_libraries(strbank_tests PRIVATE strbank_po)
endif()

# export --po and import --po in strbank-text.
target_sources(strbank_text_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/po_command.cpp)
target_link_libraries(strbank_text_core PUBLIC strbank_po)
