// Parsing helper for test tables: every URL in a table must parse.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "url/url.h"

namespace velmoria::app::test {

inline url::Url parsed(std::string_view text) {
  auto url = url::Url::parse(text);
  if (!url) ADD_FAILURE() << "test URL does not parse: " << text;
  return url ? *url : url::Url{};
}

}  // namespace velmoria::app::test
