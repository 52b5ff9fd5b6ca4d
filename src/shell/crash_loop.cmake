# The count of quick engine-process ends, and what a window does after one.
add_library(velmoria_shell_crash_loop STATIC ${CMAKE_CURRENT_LIST_DIR}/crash_loop.cpp)
target_include_directories(velmoria_shell_crash_loop PUBLIC ${PROJECT_SOURCE_DIR}/src)
set_property(GLOBAL APPEND PROPERTY VELMORIA_SHELL_LIBS velmoria_shell_crash_loop)
