# Persisted window state. The file codec stands alone (nlohmann-json only) so
# the fuzz target needs nothing else.
add_library(velmoria_app_window_state_file STATIC
  ${CMAKE_CURRENT_LIST_DIR}/window_state_file.cpp)
target_include_directories(velmoria_app_window_state_file PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(velmoria_app_window_state_file PUBLIC nlohmann_json::nlohmann_json)

# The file handling has a POSIX and a Windows form with one contract
# (window_state_io.h); on Windows the folder comes from the Win32 layer.
add_library(velmoria_app_window_state STATIC
  ${CMAKE_CURRENT_LIST_DIR}/window_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_state_bounds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_state_component.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_state_folder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_state_write.cpp)
if(WIN32)
  target_sources(velmoria_app_window_state PRIVATE ${CMAKE_CURRENT_LIST_DIR}/window_state_io_win32.cpp)
  target_link_libraries(velmoria_app_window_state PUBLIC velmoria_shell_win32_folders)
else()
  target_sources(velmoria_app_window_state PRIVATE ${CMAKE_CURRENT_LIST_DIR}/window_state_io.cpp)
endif()
target_link_libraries(velmoria_app_window_state
  PUBLIC velmoria_app_window_state_file velmoria_app_core velmoria_shell_api nlohmann_json::nlohmann_json)
set_property(GLOBAL APPEND PROPERTY VELMORIA_APP_LIBS velmoria_app_window_state)
