# Effects held back until a navigation shows itself as the main frame's.
add_library(velmoria_shell_held_effects STATIC ${CMAKE_CURRENT_LIST_DIR}/held_effects.cpp)
target_include_directories(velmoria_shell_held_effects PUBLIC ${PROJECT_SOURCE_DIR}/src)
set_property(GLOBAL APPEND PROPERTY VELMORIA_SHELL_LIBS velmoria_shell_held_effects)
