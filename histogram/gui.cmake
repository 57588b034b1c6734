# The histogram tool window (Qt Widgets), on the chart drawing, the result file names of the
# products and the platform layer.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_library(vandrel_histogram_gui STATIC ${CMAKE_CURRENT_SOURCE_DIR}/histowindow.cpp
                                         ${CMAKE_CURRENT_SOURCE_DIR}/histowindow.h)
set_target_properties(vandrel_histogram_gui PROPERTIES AUTOMOC ON)
target_link_libraries(vandrel_histogram_gui PUBLIC Qt6::Widgets vandrel_chart vandrel_platform
                      vandrel_products)
