/* The one type WebView2.h takes from EventToken.h, for toolchains that ship
   no header of that name (Debian's mingw-w64 has only a lower-case
   eventtoken.h). Guarded like the system's, so either may come first. */
#ifndef __eventtoken_h__
#define __eventtoken_h__

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct EventRegistrationToken {
  int64_t value;
};
typedef struct EventRegistrationToken EventRegistrationToken;

#ifdef __cplusplus
}
#endif

#endif
