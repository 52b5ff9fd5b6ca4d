# The WebView2 SDK (NuGet package Microsoft.Web.WebView2) for the Windows
# build: its headers (build/native/include) and the x64 loader
# (build/native/x64/WebView2Loader.dll), which the program loads at run time
# from its own folder. WEBVIEW2_SDK_DIR is the package folder:
# scripts/fetch-webview2-sdk.sh restores it and prints where, and a Windows
# developer may point it at the package the IDE restored. Nothing of the
# package is in the tree.
set(WEBVIEW2_SDK_DIR "" CACHE PATH
    "Folder of the Microsoft.Web.WebView2 package (the one holding build/native)")
if(NOT WEBVIEW2_SDK_DIR)
  # Where scripts/fetch-webview2-sdk.sh restores it by default.
  file(GLOB _webview2_default LIST_DIRECTORIES true
       "${PROJECT_SOURCE_DIR}/build/webview2-sdk/packages/microsoft.web.webview2/*")
  list(SORT _webview2_default COMPARE NATURAL ORDER DESCENDING)
  if(_webview2_default)
    list(GET _webview2_default 0 _webview2_found)
    set(WEBVIEW2_SDK_DIR "${_webview2_found}" CACHE PATH
        "Folder of the Microsoft.Web.WebView2 package (the one holding build/native)" FORCE)
  endif()
  unset(_webview2_default)
  unset(_webview2_found)
endif()

set(WEBVIEW2_SDK_INCLUDE_DIR "${WEBVIEW2_SDK_DIR}/build/native/include")
set(WEBVIEW2_LOADER_DLL "${WEBVIEW2_SDK_DIR}/build/native/x64/WebView2Loader.dll")
if(NOT WEBVIEW2_SDK_DIR OR NOT EXISTS "${WEBVIEW2_SDK_INCLUDE_DIR}/WebView2.h"
   OR NOT EXISTS "${WEBVIEW2_LOADER_DLL}")
  message(FATAL_ERROR
    "The WebView2 SDK was not found (WEBVIEW2_SDK_DIR='${WEBVIEW2_SDK_DIR}'). Restore it with "
    "scripts/fetch-webview2-sdk.sh and configure with "
    "-DWEBVIEW2_SDK_DIR=\"$(scripts/fetch-webview2-sdk.sh)\".")
endif()
message(STATUS "WebView2 SDK: ${WEBVIEW2_SDK_DIR}")

# The SDK's headers only; the loader is not linked (its import and static
# libraries are for MSVC), the backend loads it with LoadLibraryW.
add_library(webview2_sdk INTERFACE)
target_include_directories(webview2_sdk SYSTEM INTERFACE "${WEBVIEW2_SDK_INCLUDE_DIR}")
