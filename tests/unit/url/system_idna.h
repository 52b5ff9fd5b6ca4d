// The answer of ICU's UTS #46 (Linux), and where the Windows build's system
// IDNA answers otherwise, its answer (src/url/idna_win32.cpp says why).
#pragma once

#ifdef _WIN32
#define ICU_OR_SYSTEM(icu, system) (system)
#else
#define ICU_OR_SYSTEM(icu, system) (icu)
#endif
