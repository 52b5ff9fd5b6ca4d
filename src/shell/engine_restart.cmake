# What the shell does when its whole engine process has ended (a start that
# failed, a restart, the crash-loop limit).
add_library(velmoria_shell_engine_restart STATIC ${CMAKE_CURRENT_LIST_DIR}/engine_restart.cpp)
target_include_directories(velmoria_shell_engine_restart PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(velmoria_shell_engine_restart PUBLIC velmoria_shell_crash_loop)
set_property(GLOBAL APPEND PROPERTY VELMORIA_SHELL_LIBS velmoria_shell_engine_restart)
