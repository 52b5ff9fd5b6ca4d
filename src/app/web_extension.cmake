# The shell's web process extension (src/shell/gtk/web_extension), linked
# with the program's trust predicate. The engine loads every module of its
# folder: in the build tree <build>/src/web-extension, installed
# <libdir>/velmoria/web-extension (beside the client module either way).
if(VELMORIA_BUILD_SHELL AND TARGET PkgConfig::WEBKIT_EXT)
  add_library(velmoria-web-extension MODULE
    ${PROJECT_SOURCE_DIR}/src/shell/gtk/web_extension/web_extension.cpp
    ${CMAKE_CURRENT_LIST_DIR}/web_extension_trust.cpp)
  velmoria_embed_text(velmoria-web-extension
    ${PROJECT_SOURCE_DIR}/src/shell/gtk/web_extension/frame_policy.js
    velmoria::shell::gtk::web_extension FRAME_POLICY_JS)
  velmoria_embed_text(velmoria-web-extension
    ${PROJECT_SOURCE_DIR}/src/shell/gtk/web_extension/frame_vouching.js
    velmoria::shell::gtk::web_extension FRAME_VOUCHING_JS)
  velmoria_embed_text(velmoria-web-extension
    ${PROJECT_SOURCE_DIR}/src/shell/gtk/web_extension/frame_input.js
    velmoria::shell::gtk::web_extension FRAME_INPUT_JS)
  target_include_directories(velmoria-web-extension PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(velmoria-web-extension PRIVATE velmoria_app_core PkgConfig::WEBKIT_EXT)
  set_target_properties(velmoria-web-extension PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/src/web-extension"
    CXX_VISIBILITY_PRESET hidden
    POSITION_INDEPENDENT_CODE ON)
  install(TARGETS velmoria-web-extension
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/velmoria/web-extension)
endif()
