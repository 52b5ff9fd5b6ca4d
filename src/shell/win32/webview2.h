// The WebView2 SDK's interfaces as this backend includes them: <windows.h>
// first, then the package's WebView2.h. The interface IDs are the header's
// own (each defined once, as a selectany constant); the backend names them
// (IID_ICoreWebView2Settings2, ...) rather than use __uuidof, which GCC does
// not have. Version checks of the runtime's capabilities live here too.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>

#include "WebView2.h"
