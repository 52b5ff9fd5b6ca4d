# Positive attribution: vouchers from trusted frames matched to engine requests.
add_library(velmoria_shell_attribution STATIC ${CMAKE_CURRENT_LIST_DIR}/attribution.cpp)
target_link_libraries(velmoria_shell_attribution PUBLIC velmoria_shell_api)
set_property(GLOBAL APPEND PROPERTY VELMORIA_SHELL_LIBS velmoria_shell_attribution)
