# Tests of the marker cutters and the escape decoder, on literal texts.
# Works when included from tests/ or from tests/lookup/; defines its target once.
if(TARGET marker_test OR NOT TARGET pellora_markers)
  return()
endif()
set(marker_test_sources ${CMAKE_CURRENT_LIST_DIR}/text_between_test.cpp)
set(marker_test_libs pellora::markers pellora::values)
# The escape decoder is built with the code-page layer only (see lookup/).
if(codepage IN_LIST PELLORA_LAYERS)
  find_package(ICU REQUIRED COMPONENTS uc)
  list(APPEND marker_test_sources ${CMAKE_CURRENT_LIST_DIR}/unescape_test.cpp)
  list(APPEND marker_test_libs ICU::uc)
endif()
pellora_add_test(marker_test SOURCES ${marker_test_sources} LIBS ${marker_test_libs})
