# The histogram window under the offscreen platform.
find_package(Qt6 REQUIRED COMPONENTS Test)
vandrel_add_test(histowindow_test QT
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/histowindow_test.cpp
  LIBS vandrel_histogram_gui Qt6::Test)
set_target_properties(histowindow_test PROPERTIES AUTOMOC ON)
