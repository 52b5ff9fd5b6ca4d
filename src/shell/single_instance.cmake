# The single-instance component: the hand-over payload codec, the portable
# component and the platform transport. Needs no toolkit library, so a second
# start stays light.
add_library(velmoria_shell_single_instance STATIC
  ${CMAKE_CURRENT_LIST_DIR}/handover_payload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/single_instance.cpp)
if(WIN32)
  target_sources(velmoria_shell_single_instance PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/win32/instance_transport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win32/utf16.cpp)
  target_link_libraries(velmoria_shell_single_instance PUBLIC velmoria_engine user32)
elseif(UNIX)
  target_sources(velmoria_shell_single_instance PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/posix/instance_transport.cpp)
endif()
target_include_directories(velmoria_shell_single_instance PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(velmoria_shell_single_instance PUBLIC Threads::Threads)
set_property(GLOBAL APPEND PROPERTY VELMORIA_SHELL_LIBS velmoria_shell_single_instance)
