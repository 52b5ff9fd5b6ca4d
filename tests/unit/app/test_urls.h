// Parsing helper for test tables: every URL in a table must parse.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "app/trusted_origins.h"
#include "url/url.h"

// The built-in pages' origin of this build as literal text, for tables of
// string literals: the shell's own scheme on Linux, http on Windows (where
// the shell answers that origin itself).
#if defined(_WIN32)
#define TEST_ASSET_ORIGIN "http://velmoria.localhost"
#else
#define TEST_ASSET_ORIGIN "velmoria-app://velmoria.localhost"
#endif
static_assert(velmoria::app::ASSET_ORIGIN == TEST_ASSET_ORIGIN);

namespace velmoria::app::test {

inline url::Url parsed(std::string_view text) {
  auto url = url::Url::parse(text);
  if (!url) ADD_FAILURE() << "test URL does not parse: " << text;
  return url ? *url : url::Url{};
}

}  // namespace velmoria::app::test
