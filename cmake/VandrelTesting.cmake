# vandrel_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [QT] [NO_DISCOVERY] [LABELS l])
# One GoogleTest (or QTest with QT) executable registered with CTest. Test data lives in
# tests/data; the sample scene in tests/data/olinda-l7. Both are passed as compile definitions.
# NO_DISCOVERY builds a GoogleTest executable but registers nothing: the caller adds its tests.
function(vandrel_add_test name)
  cmake_parse_arguments(ARG "QT;NO_DISCOVERY" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE
    VANDREL_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    VANDREL_SAMPLES="${PROJECT_SOURCE_DIR}/tests/data/olinda-l7")
  if(ARG_QT)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  else()
    find_package(GTest REQUIRED)
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
    include(GoogleTest)
    if(NOT ARG_NO_DISCOVERY)
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
    endif()
  endif()
  if(ARG_LABELS)
    set_property(TEST ${name} APPEND PROPERTY LABELS ${ARG_LABELS})
  endif()
endfunction()
