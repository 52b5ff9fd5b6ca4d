# Which HTTP authentication challenges get the engine's dialog.
add_library(velmoria_shell_auth_decision STATIC ${CMAKE_CURRENT_LIST_DIR}/auth_decision.cpp)
target_link_libraries(velmoria_shell_auth_decision PUBLIC velmoria_shell_api)
set_property(GLOBAL APPEND PROPERTY VELMORIA_SHELL_LIBS velmoria_shell_auth_decision)
