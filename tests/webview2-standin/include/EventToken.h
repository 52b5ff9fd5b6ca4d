// WebView2.h includes <EventToken.h>; Debian's mingw-w64 has the struct in
// <eventtoken.h> (lower case, which a case-sensitive file system tells apart).
#pragma once
#include <eventtoken.h>
