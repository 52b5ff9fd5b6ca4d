# The portable script-bridge dispatcher every backend calls for a bridge
# message: access check, argument validation, the command on the caller's window.
add_library(velmoria_shell_bridge STATIC ${CMAKE_CURRENT_LIST_DIR}/bridge_dispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bridge_call.cpp ${CMAKE_CURRENT_LIST_DIR}/json_limits.cpp)
target_include_directories(velmoria_shell_bridge PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(velmoria_shell_bridge PUBLIC velmoria_shell_api nlohmann_json::nlohmann_json)
set_property(GLOBAL APPEND PROPERTY VELMORIA_SHELL_LIBS velmoria_shell_bridge)
