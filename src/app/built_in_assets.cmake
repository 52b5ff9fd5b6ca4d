# The built-in pages: dist/ compressed into a generated table at build time by
# tools/asset-embedder (defined later in the tree; its name resolves at
# generate time). A change to a file in dist/ regenerates the table.
if(WIN32)
  # The Windows build has no Brotli (Debian ships none for mingw-w64) and no
  # build-machine asset embedder: the table holds the documents themselves,
  # embedded as they are (built_in_assets_plain.cpp), and is served by the
  # same rules.
  add_library(velmoria_app_assets STATIC
    ${CMAKE_CURRENT_LIST_DIR}/built_in_assets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/built_in_assets_plain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/offline_page.cpp)
  foreach(pair IN ITEMS "icon.svg=ICON_SVG" "offline.html=OFFLINE_HTML" "index.html=INDEX_HTML")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 asset_file)
    list(GET pair 1 asset_symbol)
    velmoria_embed_text(velmoria_app_assets "${PROJECT_SOURCE_DIR}/dist/${asset_file}"
                        velmoria::app::plain_assets ${asset_symbol})
  endforeach()
  target_compile_definitions(velmoria_app_assets PRIVATE VELMORIA_ASSETS_STORED_PLAIN=1)
  target_include_directories(velmoria_app_assets PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(velmoria_app_assets PUBLIC velmoria_url)
  set_property(GLOBAL APPEND PROPERTY VELMORIA_APP_LIBS velmoria_app_assets)
  return()
endif()

set(velmoria_assets_generated_dir "${CMAKE_CURRENT_BINARY_DIR}/generated")
set(velmoria_assets_table "${velmoria_assets_generated_dir}/built_in_assets_table.cpp")
set(velmoria_assets_dist "${PROJECT_SOURCE_DIR}/dist")
set(velmoria_assets_files
  "${velmoria_assets_dist}/icon.svg"
  "${velmoria_assets_dist}/offline.html"
  "${velmoria_assets_dist}/index.html")

add_custom_command(
  OUTPUT "${velmoria_assets_table}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${velmoria_assets_generated_dir}"
  COMMAND asset-embedder --output "${velmoria_assets_table}"
          "/icon.svg=image/svg+xml=${velmoria_assets_dist}/icon.svg"
          "/offline.html=text/html=${velmoria_assets_dist}/offline.html"
          "/index.html=text/html=${velmoria_assets_dist}/index.html"
  DEPENDS asset-embedder ${velmoria_assets_files}
  COMMENT "Compressing the built-in pages"
  VERBATIM)

add_library(velmoria_app_assets STATIC
  built_in_assets.cpp
  offline_page.cpp
  "${velmoria_assets_table}")
target_include_directories(velmoria_app_assets PUBLIC
  ${PROJECT_SOURCE_DIR}/src
  "${velmoria_assets_generated_dir}")
target_link_libraries(velmoria_app_assets PUBLIC velmoria_url PkgConfig::BROTLI)
set_property(GLOBAL APPEND PROPERTY VELMORIA_APP_LIBS velmoria_app_assets)
