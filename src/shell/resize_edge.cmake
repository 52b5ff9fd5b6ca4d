# Which edge of a frameless window a press resizes from.
add_library(velmoria_shell_resize_edge STATIC ${CMAKE_CURRENT_LIST_DIR}/resize_edge.cpp)
target_include_directories(velmoria_shell_resize_edge PUBLIC ${PROJECT_SOURCE_DIR}/src)
set_property(GLOBAL APPEND PROPERTY VELMORIA_SHELL_LIBS velmoria_shell_resize_edge)
