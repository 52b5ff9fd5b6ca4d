# The engine contract's events for backends that raise them themselves:
# argument objects and handler lists (engine types only, no toolkit).
add_library(velmoria_shell_engine_events STATIC ${CMAKE_CURRENT_LIST_DIR}/engine_events.cpp)
target_include_directories(velmoria_shell_engine_events PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(velmoria_shell_engine_events PUBLIC velmoria_engine)
set_property(GLOBAL APPEND PROPERTY VELMORIA_SHELL_LIBS velmoria_shell_engine_events)
