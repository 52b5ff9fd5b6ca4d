# The program's start, in two pieces (see startup.h):
# - velmoria_app_startup, the light front the executable links: the
#   single-instance check and the loading of the client module. It must not
#   link a toolkit, engine, ICU or JSON library: a second start maps nothing
#   but the C++ runtime.
# - velmoria_app_assembly, the rest of the start, built into each engine's
#   client module (src/CMakeLists.txt) with that engine's backend.
if(VELMORIA_BUILD_SHELL)
  add_library(velmoria_app_startup STATIC
    ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/informational_options.cpp
    ${CMAKE_CURRENT_LIST_DIR}/client_module.cpp
    # The command line from /proc/self/cmdline; no toolkit code in it.
    ${PROJECT_SOURCE_DIR}/src/shell/gtk/command_line.cpp)
  target_include_directories(velmoria_app_startup PUBLIC ${PROJECT_SOURCE_DIR}/src)
  # The engine is chosen here, before a module is loaded (a pure rule).
  target_link_libraries(velmoria_app_startup PUBLIC velmoria_shell_single_instance velmoria_shell_engine_choice
                        ${CMAKE_DL_LIBS})
  # Where an installed front finds the module: its folder relative to the
  # program's, so that the install prefix may move.
  file(RELATIVE_PATH _client_module_dir "${CMAKE_INSTALL_FULL_BINDIR}"
       "${CMAKE_INSTALL_FULL_LIBDIR}/velmoria")
  target_compile_definitions(velmoria_app_startup PRIVATE
    VELMORIA_CLIENT_MODULE_GTK="libvelmoria-client-gtk.so"
    VELMORIA_CLIENT_MODULE_CHROMIUM="libvelmoria-client-chromium.so"
    VELMORIA_CLIENT_MODULE_INSTALLED_DIR="${_client_module_dir}")
  if(VELMORIA_DEFAULT_ENGINE STREQUAL "chromium")
    target_compile_definitions(velmoria_app_startup PRIVATE VELMORIA_DEFAULT_ENGINE_CHROMIUM=1)
  endif()
  unset(_client_module_dir)

  add_library(velmoria_app_assembly OBJECT ${CMAKE_CURRENT_LIST_DIR}/assembly.cpp)
  target_include_directories(velmoria_app_assembly PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(velmoria_app_assembly PRIVATE VELMORIA_HAVE_BUILT_IN_PAGES=1)
  # The engine's backend comes with each module (src/CMakeLists.txt).
  target_link_libraries(velmoria_app_assembly PUBLIC velmoria_app velmoria_shell Threads::Threads)
  # The window icon: the product artwork at 128 pixels.
  if(EXISTS "${PROJECT_SOURCE_DIR}/icons/128x128.png")
    velmoria_embed_text(velmoria_app_assembly "${PROJECT_SOURCE_DIR}/icons/128x128.png"
                        velmoria::app WINDOW_ICON_PNG)
    target_compile_definitions(velmoria_app_assembly PRIVATE VELMORIA_HAVE_ICON_PNG=1)
  endif()
elseif(WIN32)
  # Windows: one executable; the same front and assembly, the client linked
  # in (client_module_static.cpp) with the Win32 shell.
  add_library(velmoria_app_startup STATIC
    ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/client_module_static.cpp
    ${CMAKE_CURRENT_LIST_DIR}/assembly.cpp)
  target_include_directories(velmoria_app_startup PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(velmoria_app_startup PRIVATE VELMORIA_HAVE_BUILT_IN_PAGES=1)
  target_link_libraries(velmoria_app_startup PUBLIC
    velmoria_app velmoria_shell velmoria_shell_win32 Threads::Threads)
endif()
