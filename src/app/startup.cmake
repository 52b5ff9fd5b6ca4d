# The program's start. It needs the platform's window shell (the GTK
# builder), so it is a library of its own that only the executable links,
# not one of VELMORIA_APP_LIBS.
if(VELMORIA_BUILD_SHELL)
  add_library(velmoria_app_startup STATIC ${CMAKE_CURRENT_LIST_DIR}/startup.cpp)
  target_include_directories(velmoria_app_startup PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(velmoria_app_startup PUBLIC velmoria_app velmoria_shell velmoria_shell_gtk
                        Threads::Threads)
  # The window icon: the product artwork at 128 pixels.
  if(EXISTS "${PROJECT_SOURCE_DIR}/icons/128x128.png")
    velmoria_embed_text(velmoria_app_startup "${PROJECT_SOURCE_DIR}/icons/128x128.png"
                        velmoria::app WINDOW_ICON_PNG)
    target_compile_definitions(velmoria_app_startup PRIVATE VELMORIA_HAVE_ICON_PNG=1)
  endif()
endif()
