// Whether the build runs under AddressSanitizer: RUVU_ASAN is defined then,
// and the sanitizer's interface (poisoning, region queries) is included.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define RUVU_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RUVU_ASAN 1
#endif
#endif

#ifdef RUVU_ASAN
#include <sanitizer/asan_interface.h>
#endif
