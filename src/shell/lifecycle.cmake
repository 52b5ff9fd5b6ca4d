# The setup routine, the components' look at new windows and their way out,
# run alike by every backend.
add_library(velmoria_shell_lifecycle STATIC ${CMAKE_CURRENT_LIST_DIR}/lifecycle.cpp)
target_include_directories(velmoria_shell_lifecycle PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(velmoria_shell_lifecycle PUBLIC velmoria_shell_api)
set_property(GLOBAL APPEND PROPERTY VELMORIA_SHELL_LIBS velmoria_shell_lifecycle)
