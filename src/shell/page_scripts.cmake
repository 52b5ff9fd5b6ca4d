# The page scripts every engine runs alike (bridge page global, link clicks,
# drag regions) and the filling in of their placeholders.
add_library(velmoria_shell_page_scripts STATIC ${CMAKE_CURRENT_LIST_DIR}/page_scripts.cpp)
velmoria_embed_text(velmoria_shell_page_scripts ${CMAKE_CURRENT_LIST_DIR}/bridge_page.js
                    velmoria::shell BRIDGE_PAGE_JS)
velmoria_embed_text(velmoria_shell_page_scripts ${CMAKE_CURRENT_LIST_DIR}/opener_links.js
                    velmoria::shell OPENER_LINKS_JS)
velmoria_embed_text(velmoria_shell_page_scripts ${CMAKE_CURRENT_LIST_DIR}/drag_regions.js
                    velmoria::shell DRAG_REGIONS_JS)
target_include_directories(velmoria_shell_page_scripts PUBLIC ${PROJECT_SOURCE_DIR}/src)
set_property(GLOBAL APPEND PROPERTY VELMORIA_SHELL_LIBS velmoria_shell_page_scripts)
