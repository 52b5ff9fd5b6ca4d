# The reason a start without a usable display gives (both Linux backends).
add_library(velmoria_shell_display_error STATIC ${CMAKE_CURRENT_LIST_DIR}/display_error.cpp)
target_include_directories(velmoria_shell_display_error PUBLIC ${PROJECT_SOURCE_DIR}/src)
set_property(GLOBAL APPEND PROPERTY VELMORIA_SHELL_LIBS velmoria_shell_display_error)
