// The built-in pages in a real engine: WebKitGTK serves them on the shell's
// scheme from serve_built_in_asset, and the tests read what the pages render
// and do. Runs under Xvfb (CTest label "gui").
//
// With VELMORIA_SCREENSHOT_DIR set, the splash and offline pages are also saved
// there as PNG files, light and dark, at 1280 by 800.
#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/built_in_assets.h"
#include "app/offline_page.h"
#include "app/trusted_origins.h"

namespace velmoria::app {
namespace {

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 800;
// An upper bound of 20 seconds for one wait, not a pause: run_until returns as soon as its
// condition holds.
constexpr guint WAIT_LIMIT_MS = 20000;

// unique_ptr calls its deleter only for a non-null pointer, so this and the two deleters below
// need no null check.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

// Runs the main loop until `done` holds; false when the wait limit passed first.
bool run_until(const std::function<bool()>& done) {
  // The timer callback writes through this address, so the timer must be gone before the function
  // returns.
  bool expired = false;
  // Besides setting the flag, the timer wakes the blocking loop below, so the wait ends even if no
  // other event arrives.
  const guint timer = g_timeout_add(WAIT_LIMIT_MS, [](gpointer flag) -> gboolean {
    *static_cast<bool*>(flag) = true;
    // Destroys the source after its first firing, which is why it is removed by hand below only if
    // it has not fired.
    return G_SOURCE_REMOVE;
  }, &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  // Once the timer has fired its id is no longer valid, and GLib would complain about removing it
  // again.
  if (!expired) g_source_remove(timer);
  return !expired;
}

// The shell's scheme handler, reduced to the part under test: the request's
// path goes to serve_built_in_asset, its answer back to the engine.
void serve_request(WebKitURISchemeRequest* request, gpointer) {
  // A missing path is passed on as an empty one, which serve_built_in_asset answers with the
  // splash page.
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  BuiltInResponse response = serve_built_in_asset(path != nullptr ? path : "");
  const auto size = static_cast<gint64>(response.body.size());
  // g_bytes_new copies the body, so the engine can go on reading the stream after `response` has
  // been destroyed.
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The stream holds its own reference to the bytes, so this one can be dropped at once.
  g_bytes_unref(bytes);
  const std::string content_type(response.content_type);
  webkit_uri_scheme_request_finish(request, stream.get(), size, content_type.c_str());
}

// Creates the context on the first call and keeps it for the whole run, so that the scheme is
// registered once and the views of all tests share it.
WebKitWebContext* shared_context() {
  static WebKitWebContext* context = [] {
    WebKitWebContext* created = webkit_web_context_new();
    const std::string scheme(SHELL_SCHEME);
    webkit_web_context_register_uri_scheme(created, scheme.c_str(), serve_request, nullptr, nullptr);
    // Treats the scheme as secure, as https is, so its content does not count as mixed content.
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(created),
                                                          scheme.c_str());
    return created;
  }();
  return context;
}

enum class Scheme { Light, Dark };

struct Appearance {
  Scheme scheme = Scheme::Light;
  bool reduced_motion = false;
};

// Set before a view is made: WebKitGTK takes the page's colour-scheme
// preference from GTK's dark-theme setting and the reduced-motion preference
// from GTK's animation setting.
void apply(const Appearance& appearance) {
  // These settings belong to the whole process, so both are written every time. Otherwise a dark
  // or motionless page in one test would carry over to the next.
  GtkSettings* settings = gtk_settings_get_default();
  // The bools are promoted to int, which is what this variadic call reads for a gboolean property;
  // the null pointer ends the list.
  g_object_set(settings, "gtk-application-prefer-dark-theme", appearance.scheme == Scheme::Dark,
               "gtk-enable-animations", !appearance.reduced_motion, nullptr);
}

// Records page errors and rejected promises nobody handled, and what the
// page read from its query, before any page script runs.
constexpr const char* RECORDER_SCRIPT = R"JS(
window.__recorded = { errors: [], params: [] };
window.addEventListener("error", (event) => {
  window.__recorded.errors.push("error: " + event.message);
});
window.addEventListener("unhandledrejection", (event) => {
  window.__recorded.errors.push("unhandled rejection: " + String(event.reason));
});
const originalGet = URLSearchParams.prototype.get;
URLSearchParams.prototype.get = function (name) {
  const value = originalGet.call(this, name);
  window.__recorded.params.push([name, value]);
  return value;
};
)JS";

// A stand-in for the script bridge whose window operations are recorded and
// then fail in every way a call can fail.
constexpr const char* FAILING_BRIDGE_SCRIPT = R"JS(
window.__calls = [];
window.velmoriaDesktop = { window: { getCurrentWindow() {
  return {
    label: "main",
    minimize() { window.__calls.push("minimize"); return Promise.reject(new Error("refused")); },
    toggleMaximize() { window.__calls.push("toggleMaximize"); throw new Error("thrown"); },
    close() { window.__calls.push("close"); return Promise.reject("Command not allowed"); },
  };
} } };
)JS";

// One web view in a 1280 by 800 window.
class Page {
 public:
  // The order matters: the appearance and the scripts are in place before the view exists, and the
  // signal handlers are connected before anything loads, so no load event or navigation is missed.
  explicit Page(const Appearance& appearance, std::vector<std::string> scripts = {}) {
    apply(appearance);
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    // The recorder goes first, so it is already listening when a script passed in by a test runs.
    scripts.insert(scripts.begin(), RECORDER_SCRIPT);
    for (const std::string& source : scripts) {
      // Injecting at document start also puts the failing bridge in place before the page's own
      // scripts can look for it.
      WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                        nullptr);
      webkit_user_content_manager_add_script(content.get(), script);
      // The content manager keeps its own reference to the script.
      webkit_user_script_unref(script);
    }
    // The new view has a floating reference, which the window takes over when the view is added to
    // it. m_view is therefore borrowed and valid only as long as the window lives.
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shared_context(),
                                          "user-content-manager", content.get(), nullptr));
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(m_window), WIDTH, HEIGHT);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    gtk_widget_show_all(m_window);
  }
  // GTK itself keeps a top-level window alive until it is destroyed, so it has to be destroyed
  // here; the view goes with it.
  ~Page() { gtk_widget_destroy(m_window); }
  // A copy would destroy the same window twice, and the signal handlers would still point at the
  // first object.
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // Both flags are set before the load starts: m_loaded may still be true from the page before,
  // and m_allow_next lets exactly one navigation pass on_decide_policy. The result is false only
  // when the wait limit passes. WebKit also reports a failed load as finished, so true does not
  // prove that the address was served.
  [[nodiscard]] bool load(const std::string& uri) {
    m_loaded = false;
    m_allow_next = true;
    webkit_web_view_load_uri(m_view, uri.c_str());
    return run_until([this] { return m_loaded; });
  }

  // Runs `body` as an async function in the page and returns its result as
  // JSON text; nothing when the script failed.
  [[nodiscard]] std::optional<std::string> run(const std::string& body) {
    // `done` is kept apart from `json` because a script can finish without giving any text.
    struct Result {
      bool done = false;
      std::optional<std::string> json;
    } result;
    // The inner async function lets `body` use both await and return. The result comes back as
    // JSON, so `return true` gives `true` and a returned string keeps its quotes, which is why
    // callers compare with js_string.
    const std::string wrapped = "return JSON.stringify(await (async () => {" + body + "})());";
    webkit_web_view_call_async_javascript_function(
        m_view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* async, gpointer data) {
          auto* out = static_cast<Result*>(data);
          GError* raw = nullptr;
          GObjectPtr<JSCValue> value(
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), async, &raw));
          GErrorPtr error(raw);
          // A body that returns nothing gives undefined, which is not a string: `json` stays empty
          // and no failure is added. departure_after takes that for a failed script, so the bodies
          // given to it end in `return true`.
          if (value && jsc_value_is_string(value.get())) {
            // The text is a new allocation that must go back to g_free, so it is copied into
            // `json` before the holder releases it.
            GCharPtr text(jsc_value_to_string(value.get()));
            out->json = text.get();
          } else if (error) {
            ADD_FAILURE() << "script failed: " << error->message;
          }
          out->done = true;
        },
        &result);
    if (!run_until([&result] { return result.done; })) return std::nullopt;
    return result.json;
  }

  // Addresses that the page itself navigated to; those navigations are refused.
  [[nodiscard]] const std::vector<std::string>& departures() const { return m_departures; }
  // Runs `body` and returns the address the page then navigated to.
  [[nodiscard]] std::optional<std::string> departure_after(const std::string& body) {
    // The count is taken before the script runs, because the navigation may be reported while
    // run() is still waiting. Waiting for the list to grow past it catches the departure in either
    // case and ignores those of earlier calls.
    const std::size_t before = m_departures.size();
    if (!run(body) || !run_until([this, before] { return m_departures.size() > before; })) return std::nullopt;
    return m_departures.back();
  }

  // Takes a picture of the visible region and waits for it. The surface belongs to the caller, so
  // it is destroyed after writing whether or not the file could be saved.
  [[nodiscard]] bool save_png(const std::string& file) {
    struct Shot {
      bool done = false;
      cairo_surface_t* surface = nullptr;
    } shot;
    webkit_web_view_get_snapshot(
        m_view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* async, gpointer data) {
          auto* out = static_cast<Shot*>(data);
          // No error object is asked for: a failed snapshot shows up as a null surface, which the
          // check below turns into false.
          out->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), async, nullptr);
          out->done = true;
        },
        &shot);
    if (!run_until([&shot] { return shot.done; }) || shot.surface == nullptr) return false;
    const bool saved = cairo_surface_write_to_png(shot.surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(shot.surface);
    return saved;
  }

 private:
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    // The earlier load events are ignored, since scripts run at that point could meet a page that
    // is only partly loaded.
    if (event == WEBKIT_LOAD_FINISHED) static_cast<Page*>(self)->m_loaded = true;
  }

  // Lets through the one navigation that load() started, then records and refuses each later one,
  // so the page stays where it is and no test contacts the target. FALSE leaves the decision to
  // WebKit, which by default goes on with it; TRUE says that it was settled here. Decisions about
  // responses and new windows take the default.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    auto* page = static_cast<Page*>(self);
    if (page->m_allow_next) {
      // Cleared at once, so a navigation started by the page itself counts as a departure even
      // while load() is still waiting.
      page->m_allow_next = false;
      return FALSE;
    }
    // The address belongs to the request, so it is copied into the list.
    page->m_departures.push_back(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  GtkWidget* m_window = nullptr;
  WebKitWebView* m_view = nullptr;
  bool m_loaded = false;
  bool m_allow_next = false;  // the navigation that load() starts
  std::vector<std::string> m_departures;
};

std::string page_url(std::string_view path) { return std::string(ASSET_ORIGIN) + std::string(path); }

// A JavaScript string literal holding `text` (UTF-8) exactly.
std::string js_string(std::string_view text) {
  // Escapes what a JSON string must escape and passes other bytes through. JSON.stringify also
  // leaves Cyrillic letters unescaped, so the result can be compared directly with what Page::run
  // returns.
  std::string out = "\"";
  // With a signed char, the bytes of a Cyrillic letter would be negative and would be taken for
  // control characters below 0x20.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      g_snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}


// The canvas is written the way getComputedStyle reports an opaque colour, `rgb(r, g, b)` with a
// space after each comma, because it is compared as text.
struct Colours {
  Scheme scheme;
  std::string_view canvas;
};

class PageColours : public testing::TestWithParam<Colours> {};

TEST_P(PageColours, BothPagesUseTheCanvasOfTheColourScheme) {
  const Colours& c = GetParam();
  Page page({c.scheme, false});
  for (std::string_view path : {"/index.html", "/offline.html"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(page.load(page_url(path)));
    EXPECT_EQ(page.run("return getComputedStyle(document.body).backgroundColor;"), js_string(c.canvas));
    // The mark loaded from the asset host.
    EXPECT_EQ(page.run("const img = document.querySelector('img'); await img.decode();"
                       "return img.naturalWidth > 0;"),
              "true");
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, PageColours,
                         testing::Values(Colours{Scheme::Light, "rgb(246, 245, 251)"},
                                         Colours{Scheme::Dark, "rgb(15, 14, 23)"}));

TEST(SplashPage, AnimatesUnlessReducedMotionIsAsked) {
  {
    // Each half makes its own Page, because the motion preference has to be set before the view
    // exists.
    Page page({Scheme::Light, false});
    ASSERT_TRUE(page.load(page_url("/")));
    EXPECT_EQ(page.run("return [getComputedStyle(document.querySelector('img')).animationName,"
                       " getComputedStyle(document.querySelector('.bar'), '::after').animationName];"),
              R"(["in","slide"])");
  }
  {
    // With no animation running, the mark must rest at opacity 1, which shows that it does not
    // depend on the animation to become visible.
    Page page({Scheme::Light, true});
    ASSERT_TRUE(page.load(page_url("/")));
    // The mark is still and the segment rests at the bar's left edge.
    EXPECT_EQ(page.run("const bar = document.querySelector('.bar');"
                       "const segment = getComputedStyle(bar, '::after');"
                       "return [getComputedStyle(document.querySelector('img')).animationName,"
                       " segment.animationName, segment.transform, segment.left, segment.width,"
                       " getComputedStyle(document.querySelector('img')).opacity];"),
              R"(["none","none","none","0px","48px","1"])");
  }
}

TEST(SplashPage, PressesOnTheMarkAndTheBarReachTheDragRegion) {
  Page page({Scheme::Light, false});
  ASSERT_TRUE(page.load(page_url("/")));
  // Takes the topmost element that accepts presses at the centre of each shape. Getting MAIN
  // rather than the image or the bar means that the press passes through both to the element that
  // carries the drag attribute.
  EXPECT_EQ(page.run("const hit = (el) => { const r = el.getBoundingClientRect();"
                     "  return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2); };"
                     "return [hit(document.querySelector('img')), hit(document.querySelector('.bar'))]"
                     "  .map((el) => el.tagName + ':' + el.hasAttribute('data-drag-region'));"),
            R"(["MAIN:true","MAIN:true"])");
  EXPECT_EQ(page.run("return document.body.hasAttribute('data-drag-region');"), "true");
}

// Every piece of the encoding table inside a failed address of the service
// (the engine always reports an absolute address), and a whole address.
const std::vector<std::string> TARGETS = {
    "https://velmoria.com/*", "https://velmoria.com/-", "https://velmoria.com/.",
    "https://velmoria.com/_", "https://velmoria.com/AZaz09", "https://velmoria.com/a b",
    "https://velmoria.com/~", "https://velmoria.com/+", "https://velmoria.com/%",
    "https://velmoria.com/%41", "https://velmoria.com/\xD0\x96",
    "https://velmoria.com/room?id=7&x=a b", "https://velmoria.com/r/\xD0\xB2\xD1\x81\xD1\x82\xD1\x80\xD0\xB5\xD1\x87\xD0\xB0?x=1+2&y=%7E#top",
};

// Follows each target through the whole chain: encoded by offline_url_for, decoded by the page,
// and used by the retry button. The list of reads is compared whole, so it also shows that the
// page reads its query once per load.
TEST(OfflinePage, RecoversEveryTargetFromItsAddressAndRetriesThere) {
  Page page({Scheme::Light, false});
  for (const std::string& target : TARGETS) {
    SCOPED_TRACE(target);
    ASSERT_TRUE(page.load(offline_url_for(target)));
    // The text the page read from "to" is the target, byte for byte.
    EXPECT_EQ(page.run("return window.__recorded.params;"), "[[\"to\"," + js_string(target) + "]]");
    // A click on the retry button navigates to it.
    const auto expected = page.run("return new URL(" + js_string(target) + ", location.href).href;");
    ASSERT_TRUE(expected.has_value());
    const auto departure = page.departure_after("document.getElementById('retry').click(); return true;");
    ASSERT_TRUE(departure.has_value());
    EXPECT_EQ(js_string(*departure), *expected);
  }
}

TEST(OfflinePage, WithoutATargetRetriesTheServiceHome) {
  Page page({Scheme::Light, false});
  // No query, an empty value, another name, and an empty value ahead of a filled one.
  // URLSearchParams.get returns the first match, so the last row reads as empty and its `x` is
  // ignored.
  for (std::string_view path : {"/offline.html", "/offline.html?to=", "/offline.html?from=x", "/offline.html?to=&to=x"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(page.load(page_url(path)));
    EXPECT_EQ(page.departure_after("document.getElementById('retry').click(); return true;"),
              "https://velmoria.com/");
  }
}

TEST(OfflinePage, RetriesOnlyTheServicesHttpsAddresses) {
  Page page({Scheme::Light, false});
  for (std::string_view target :
       {"javascript:alert(1)", "JavaScript:void(0)", "data:text/html,x", "file:///etc/passwd",
        "velmoria-app://velmoria.localhost/index.html", "/room/abc", "not a url",
        // a foreign host, the service's hosts over http, look-alike hosts
        "https://other.example/offline-target?x=1", "http://velmoria.com/room", "http://meet.velmoria.net/",
        "https://velmoria.com.other.example/", "https://evil.velmoria.com/", "https://velmoria.com@other.example/",
        "https://velmoria.localhost/"}) {
    SCOPED_TRACE(target);
    ASSERT_TRUE(page.load(offline_url_for(target)));
    EXPECT_EQ(page.departure_after("document.getElementById('retry').click(); return true;"),
              "https://velmoria.com/");
  }
}

TEST(OfflinePage, RetriesEachServiceHost) {
  Page page({Scheme::Light, false});
  for (std::string_view target : {"https://velmoria.com/a", "https://www.velmoria.com/b?c=1",
                                  "https://meet.velmoria.net/r/x", "https://VELMORIA.com:443/d",
                                  "https://velmoria.com:8443/e"}) {
    SCOPED_TRACE(target);
    ASSERT_TRUE(page.load(offline_url_for(target)));
    const auto expected = page.run("return new URL(" + js_string(std::string(target)) + ").href;");
    ASSERT_TRUE(expected.has_value());
    const auto departure = page.departure_after("document.getElementById('retry').click(); return true;");
    ASSERT_TRUE(departure.has_value());
    EXPECT_EQ(js_string(*departure), *expected);
  }
}

// The automatic retry has to apply the same rule to its target as the button does.
TEST(OfflinePage, TheNetworkEventGoesHomeForAForeignTarget) {
  Page page({Scheme::Light, false});
  ASSERT_TRUE(page.load(offline_url_for("https://other.example/offline-target")));
  EXPECT_EQ(page.departure_after("window.dispatchEvent(new Event('online')); return true;"),
            "https://velmoria.com/");
}

TEST(OfflinePage, RetriesByItselfWhenTheNetworkComesBack) {
  Page page({Scheme::Light, false});
  ASSERT_TRUE(page.load(offline_url_for("https://velmoria.com/r/abc")));
  // Loading the page must not retry by itself, so the departure below can only come from the
  // event.
  EXPECT_TRUE(page.departures().empty());
  EXPECT_EQ(page.departure_after("window.dispatchEvent(new Event('online')); return true;"),
            "https://velmoria.com/r/abc");
}

// Clicks every window button, lets pending promises settle, and returns what
// the page recorded as errors.
constexpr const char* CLICK_WINDOW_BUTTONS = R"JS(
const buttons = [...document.querySelectorAll("[data-window]")];
buttons.forEach((button) => button.click());
await new Promise((resolve) => setTimeout(resolve, 50));
await new Promise((resolve) => setTimeout(resolve, 50));
return { buttons: buttons.map((b) => b.dataset.window + ":" + b.getAttribute("aria-label")),
         errors: window.__recorded.errors, calls: window.__calls || null };
)JS";

TEST(OfflinePage, WindowButtonsDoNothingWithoutTheBridge) {
  Page page({Scheme::Light, false});
  ASSERT_TRUE(page.load(offline_url_for("https://velmoria.com/")));
  // Makes sure of the premise: with the bridge absent, the empty error list below shows that the
  // buttons cope without it.
  EXPECT_EQ(page.run("return typeof window.velmoriaDesktop;"), R"("undefined")");
  // `calls` is null because only the failing bridge script defines that list.
  EXPECT_EQ(page.run(CLICK_WINDOW_BUTTONS),
            R"({"buttons":["minimize:Свернуть","toggleMaximize:Развернуть","close:Закрыть"],)"
            R"("errors":[],"calls":null})");
  EXPECT_TRUE(page.departures().empty());
}

TEST(OfflinePage, WindowButtonsCallTheOperationAndIgnoreItsFailure) {
  Page page({Scheme::Light, false}, {FAILING_BRIDGE_SCRIPT});
  ASSERT_TRUE(page.load(offline_url_for("https://velmoria.com/")));
  // The bridge rejects with an Error, throws directly, and rejects with a plain string. The
  // recorder would list whatever the page left unhandled, so empty `errors` means that all three
  // were caught, and `calls` shows one call per click in button order.
  EXPECT_EQ(page.run(CLICK_WINDOW_BUTTONS),
            R"({"buttons":["minimize:Свернуть","toggleMaximize:Развернуть","close:Закрыть"],)"
            R"("errors":[],"calls":["minimize","toggleMaximize","close"]})");
  EXPECT_TRUE(page.departures().empty());
}

TEST(OfflinePage, TitleBarIsADragRegionAndTheButtonsAreNot) {
  Page page({Scheme::Dark, false});
  ASSERT_TRUE(page.load(offline_url_for("x")));
  // The list is compared whole, so a button that gained the attribute would fail the test.
  // `HEADER.` ends in its dot because that element has no class.
  EXPECT_EQ(page.run("return [...document.querySelectorAll('[data-drag-region]')]"
                     "  .map((el) => el.tagName + '.' + el.className);"),
            R"(["HEADER.","DIV.title"])");
  EXPECT_EQ(page.run("return [document.querySelector('header').getBoundingClientRect().height,"
                     " ...[...document.querySelectorAll('[data-window]')].map((b) => b.offsetWidth + 'x' + b.offsetHeight)];"),
            R"([37,"48x36","48x36","48x36"])");
  // The buttons keep the icon-font characters as their content; where the
  // fonts are missing (as here) the same shapes are drawn instead.
  EXPECT_EQ(page.run("return [...document.querySelectorAll('[data-window]')]"
                     "  .map((b) => b.textContent.codePointAt(0).toString(16));"),
            R"(["e921","e922","e8bb"])");
  // Without the `drawn-glyphs` class the script returns the font names, so the comparison fails
  // with a value that tells the reason instead of a list of odd sizes.
  EXPECT_EQ(page.run("const fonts = ['Segoe Fluent Icons', 'Segoe MDL2 Assets'];"
                     "const drawn = document.documentElement.classList.contains('drawn-glyphs');"
                     "const shape = getComputedStyle(document.querySelector('[data-window=toggleMaximize]'), '::before');"
                     "return drawn ? [shape.width, shape.height, shape.borderTopWidth] : fonts;"),
            R"(["10px","10px","1px"])");
}

// An unset variable and an empty one both give an empty string, which skips the screenshots. The
// null check is needed because a std::string must not be built from a null pointer.
std::string screenshot_dir() {
  const char* dir = std::getenv("VELMORIA_SCREENSHOT_DIR");
  return dir != nullptr ? dir : "";
}

TEST(Screenshots, SplashAndOfflinePagesLightAndDark) {
  const std::string dir = screenshot_dir();
  if (dir.empty()) GTEST_SKIP() << "VELMORIA_SCREENSHOT_DIR is not set";
  for (const auto& [scheme, suffix] : {std::pair{Scheme::Light, "light"}, std::pair{Scheme::Dark, "dark"}}) {
    Page page({scheme, false});
    const std::pair<std::string, std::string> shots[] = {
        {page_url("/index.html"), "splash"},
        {offline_url_for("https://velmoria.com/"), "offline"},
    };
    for (const auto& [uri, name] : shots) {
      ASSERT_TRUE(page.load(uri));
      // Let the mark's entrance finish before the picture is taken.
      ASSERT_TRUE(page.run("await document.querySelector('img').decode();"
                           "await new Promise((resolve) => setTimeout(resolve, 700)); return true;"));
      // The two loops give four files, `splash-light.png` and `offline-dark.png` among them. The
      // directory must already exist, since cairo does not create it.
      EXPECT_TRUE(page.save_png(dir + "/" + name + "-" + suffix + ".png"));
    }
  }
}

}  // namespace
}  // namespace velmoria::app

// GoogleTest takes its own flags out of the arguments first, then GTK takes its own.
// gtk_init_check reports a missing display instead of ending the program as gtk_init would, so the
// reason can be printed and a failing exit code returned before any test tries to open a window.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "pages_in_engine_test: no display (run it under xvfb-run)\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
