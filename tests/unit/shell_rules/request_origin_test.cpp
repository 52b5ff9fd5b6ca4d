#include "shell/request_origin.h"

#include <gtest/gtest.h>

#include <string>

namespace velmoria::shell {
namespace {

std::optional<url::Url> page(const char* text) {
  if (!text) return std::nullopt;
  return url::Url::parse(text);
}

struct OriginCase {
  const char* what;
  const char* committed;
  bool popup;
  const char* opener;
  const char* judged_by;  // null: no page
  Requester requester = Requester::Page;
};

class RequestOriginTable : public ::testing::TestWithParam<OriginCase> {};

TEST_P(RequestOriginTable, APopupActsForItsOpener) {
  const OriginCase& c = GetParam();
  const RequestOrigin origin =
      request_origin(WindowPages{page(c.committed), c.popup, page(c.opener)}, 7, c.requester);
  EXPECT_EQ(origin.gesture, 7u);
  if (!c.judged_by) {
    EXPECT_FALSE(origin.page.has_value());
  } else {
    ASSERT_TRUE(origin.page.has_value());
    EXPECT_EQ(origin.page->href(), c.judged_by);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RequestOriginTable,
    ::testing::Values(
        OriginCase{"window", "https://velmoria.com/room", false, nullptr, "https://velmoria.com/room"},
        OriginCase{"window before commit", nullptr, false, "https://velmoria.com/", nullptr},
        OriginCase{"popup", "about:blank", true, "https://velmoria.com/", "https://velmoria.com/"},
        // A pop-up's own page never vouches for it, even a trusted address.
        OriginCase{"popup of a foreign opener", "https://velmoria.com/", true, "https://other.example/",
                   "https://other.example/"},
        OriginCase{"popup of no page", "https://velmoria.com/", true, nullptr, nullptr},
        // Where the engine does not show that the window's own page asked
        // (a foreign frame in it may have), the request acts for no page,
        // however trusted the committed page is.
        OriginCase{"window, asker unknown", "https://velmoria.com/room", false, nullptr, nullptr,
                   Requester::Unknown},
        // A pop-up acts for its opener whoever navigates it.
        OriginCase{"popup, asker unknown", "about:blank", true, "https://velmoria.com/", "https://velmoria.com/",
                   Requester::Unknown}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(InputGestures, ARequestCarriesTheLatestInputOnlyWhenAPersonAsked) {
  InputGestures gestures;
  EXPECT_EQ(gestures.gesture_for(true), 0u);  // no input yet
  const std::uint64_t first = gestures.note_input();
  EXPECT_NE(first, 0u);
  EXPECT_EQ(gestures.gesture_for(true), first);
  EXPECT_EQ(gestures.gesture_for(false), 0u);
  const std::uint64_t second = gestures.note_input();
  EXPECT_GT(second, first);
  EXPECT_EQ(gestures.gesture_for(true), second);
  EXPECT_EQ(gestures.latest(), second);
}

}  // namespace
}  // namespace velmoria::shell
