/*
 * Checks the mapping between the plain http address the engine loads built-in pages from and the
 * shell-scheme address the program sees for the same page. program_url turns engine addresses into
 * program ones, engine_address goes the other way, and is_served_origin tells which engine
 * addresses belong to the mapping. They share one Context, whose asset scheme and host decide the
 * match, and an address outside the served origin comes through either mapping unchanged.
 */
#include "shell/chromium/asset_origin.h"

#include <gtest/gtest.h>

namespace velmoria::shell::chromium {
namespace {

// The scheme is given bare, without "://". The tables below spell out both values, so changing one
// here means changing them too.
Context context() {
  Context c;
  c.asset_scheme = "velmoria-app";
  c.asset_host = "velmoria.localhost";
  return c;
}

TEST(AssetOrigin, TheServedOriginIsTheShellsSchemeToTheProgram) {
  struct Case {
    const char* engine;
    const char* program;
  };
  // An explicit :80 counts as no port and disappears, a missing path becomes "/", and the query
  // and fragment are kept as written: a%20b is not decoded.
  const Case cases[] = {
      {"http://velmoria.localhost/index.html", "velmoria-app://velmoria.localhost/index.html"},
      {"http://velmoria.localhost/", "velmoria-app://velmoria.localhost/"},
      {"http://velmoria.localhost", "velmoria-app://velmoria.localhost/"},
      {"http://velmoria.localhost:80/offline.html?to=a%20b#x",
       "velmoria-app://velmoria.localhost/offline.html?to=a%20b#x"},
      {"http://velmoria.localhost/?to=x", "velmoria-app://velmoria.localhost/?to=x"},
      // Another port is any local server's: it stays as it is.
      {"http://velmoria.localhost:8080/index.html", "http://velmoria.localhost:8080/index.html"},
      {"https://velmoria.localhost/index.html", "https://velmoria.localhost/index.html"},
      {"http://evil.velmoria.localhost/", "http://evil.velmoria.localhost/"},
      {"https://velmoria.com/", "https://velmoria.com/"},
      {"about:blank", "about:blank"},
  };
  for (const Case& c : cases) {
    const auto mapped = program_url(c.engine, context());
    ASSERT_TRUE(mapped) << c.engine;
    EXPECT_EQ(mapped->href(), c.program) << c.engine;
  }
  // Text that does not parse gives an empty result, unlike a foreign address, which is handed
  // back.
  EXPECT_FALSE(program_url("not a url", context()));
}

TEST(AssetOrigin, TheShellsSchemeLoadsFromTheServedOrigin) {
  struct Case {
    const char* program;
    const char* engine;
  };
  // The scheme alone is not enough: other.localhost under the shell's scheme keeps its address
  // because the host differs.
  const Case cases[] = {
      {"velmoria-app://velmoria.localhost/index.html", "http://velmoria.localhost/index.html"},
      {"velmoria-app://velmoria.localhost/offline.html?to=https%3A%2F%2Fvelmoria.com%2F",
       "http://velmoria.localhost/offline.html?to=https%3A%2F%2Fvelmoria.com%2F"},
      {"velmoria-app://velmoria.localhost", "http://velmoria.localhost/"},
      {"velmoria-app://other.localhost/index.html", "velmoria-app://other.localhost/index.html"},
      {"https://velmoria.com/room", "https://velmoria.com/room"},
  };
  for (const Case& c : cases) {
    const auto parsed = url::Url::parse(c.program);
    ASSERT_TRUE(parsed) << c.program;
    EXPECT_EQ(engine_address(*parsed, context()), c.engine) << c.program;
  }
}

TEST(AssetOrigin, OnlyHttpOnTheDefaultPortIsServed) {
  for (const char* yes : {"http://velmoria.localhost/", "http://velmoria.localhost:80/x"})
    EXPECT_TRUE(is_served_origin(*url::Url::parse(yes), context())) << yes;
  // The shell-scheme form is refused too: the question is about the engine's address, not the
  // program's.
  for (const char* no : {"http://velmoria.localhost:81/", "https://velmoria.localhost/", "http://a.velmoria.localhost/",
                         "velmoria-app://velmoria.localhost/"})
    EXPECT_FALSE(is_served_origin(*url::Url::parse(no), context())) << no;
}

}  // namespace
}  // namespace velmoria::shell::chromium
