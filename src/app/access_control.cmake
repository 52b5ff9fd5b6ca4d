# Script-bridge access control: the grants, their flattened table, the check,
# and the URL pattern subset its remote entries use.
add_library(velmoria_app_access STATIC
  ${CMAKE_CURRENT_LIST_DIR}/access_control.cpp
  ${PROJECT_SOURCE_DIR}/src/url/pattern/url_pattern.cpp)
target_include_directories(velmoria_app_access PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(velmoria_app_access PUBLIC velmoria_url velmoria_app_core velmoria_shell_bridge)
set_property(GLOBAL APPEND PROPERTY VELMORIA_APP_LIBS velmoria_app_access)
