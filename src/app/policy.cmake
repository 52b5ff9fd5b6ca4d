# The content policy, engine configuration, deep links and main-window setup.
set(_policy_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(velmoria_app_policy STATIC
  ${_policy_dir}/navigation.cpp
  ${_policy_dir}/deep_links.cpp
  ${_policy_dir}/engine_setup.cpp
  ${_policy_dir}/offline_fallback.cpp
  ${_policy_dir}/main_window.cpp
  ${_policy_dir}/second_instance.cpp)
velmoria_embed_text(velmoria_app_policy ${_policy_dir}/decorations.js velmoria::app DECORATIONS_SCRIPT)
target_link_libraries(velmoria_app_policy PUBLIC
  velmoria_app_core velmoria_app_assets velmoria_shell_api velmoria_shell_deep_link
  velmoria_engine nlohmann_json::nlohmann_json)
set_property(GLOBAL APPEND PROPERTY VELMORIA_APP_LIBS velmoria_app_policy)
unset(_policy_dir)
