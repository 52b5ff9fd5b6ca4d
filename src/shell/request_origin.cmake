# Input gestures and the origin of a window's requests.
add_library(velmoria_shell_request_origin STATIC ${CMAKE_CURRENT_LIST_DIR}/request_origin.cpp)
target_link_libraries(velmoria_shell_request_origin PUBLIC velmoria_shell_api)
set_property(GLOBAL APPEND PROPERTY VELMORIA_SHELL_LIBS velmoria_shell_request_origin)
