# Navigations that wait for a window's engine routines.
add_library(velmoria_shell_start_navigation STATIC ${CMAKE_CURRENT_LIST_DIR}/start_navigation.cpp)
target_link_libraries(velmoria_shell_start_navigation PUBLIC velmoria_shell_api)
set_property(GLOBAL APPEND PROPERTY VELMORIA_SHELL_LIBS velmoria_shell_start_navigation)
