# Which engine the Linux program runs (a pure rule, tested on its own).
add_library(velmoria_shell_engine_choice STATIC ${CMAKE_CURRENT_LIST_DIR}/engine_choice.cpp)
target_include_directories(velmoria_shell_engine_choice PUBLIC ${PROJECT_SOURCE_DIR}/src)
