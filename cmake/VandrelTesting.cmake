# vandrel_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [QT] [DISCOVER_AT_TEST_TIME] [LABELS l])
# One GoogleTest (or QTest with QT) executable registered with CTest. Test data lives in
# tests/data; the sample scene in tests/data/olinda-l7. Both are passed as compile definitions.
# DISCOVER_AT_TEST_TIME lists the GoogleTest cases when ctest runs rather than after the build,
# for tests made from data folders found at run time (a new folder needs no rebuild).
function(vandrel_add_test name)
  cmake_parse_arguments(ARG "QT;DISCOVER_AT_TEST_TIME" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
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
    if(ARG_DISCOVER_AT_TEST_TIME)
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
    else()
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
    endif()
  endif()
  if(ARG_LABELS)
    set_property(TEST ${name} APPEND PROPERTY LABELS ${ARG_LABELS})
  endif()
endfunction()
