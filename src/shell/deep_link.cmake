# The portable deep-link component.
add_library(velmoria_shell_deep_link STATIC ${CMAKE_CURRENT_LIST_DIR}/deep_link.cpp)
target_link_libraries(velmoria_shell_deep_link PUBLIC velmoria_shell_api nlohmann_json::nlohmann_json)
set_property(GLOBAL APPEND PROPERTY VELMORIA_SHELL_LIBS velmoria_shell_deep_link)
