# Downloads: the decision's plumbing, the names saved files get, and the
# platform's download folder (POSIX here; a Windows folder beside it in
# win32/ when that backend saves downloads).
add_library(velmoria_shell_downloads STATIC
  ${CMAKE_CURRENT_LIST_DIR}/download_decision.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download_names.cpp)
if(UNIX)
  target_sources(velmoria_shell_downloads PRIVATE ${CMAKE_CURRENT_LIST_DIR}/posix/download_folder.cpp)
endif()
target_link_libraries(velmoria_shell_downloads PUBLIC velmoria_shell_api)
set_property(GLOBAL APPEND PROPERTY VELMORIA_SHELL_LIBS velmoria_shell_downloads)
