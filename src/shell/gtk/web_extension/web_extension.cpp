// The shell's web process extension, loaded by the engine into every web
// process of the application's context. It sees every frame as its window
// object is made (about:blank and srcdoc frames included), before any of the
// frame's scripts run, and knows the frame's real address and origin:
// - a frame that is one of the program's own reports to the view each time
//   its page asks for a permission, a new window or a download, so the view
//   can tell those requests from the ones nobody vouches for;
// - a frame that is not one of the program's own gets the permission
//   requests of its page answered as refused before they reach the engine
//   (a second wall: the view refuses what nobody vouched for anyway);
// - a sub-frame tells the view of its first input (see FRAME_INPUT_MESSAGE);
// - a main-frame request that the view holds (see messages.h) is stopped
//   before it is sent: it goes to an address the engine refuses at once.
#include <webkit2/webkit-web-extension.h>

#include <string>
#include <string_view>

#include "shell/gtk/web_extension/frame_trust.h"
#include "shell/gtk/web_extension/messages.h"

namespace velmoria::shell::gtk::web_extension {

extern const std::string_view FRAME_POLICY_JS;
extern const std::string_view FRAME_VOUCHING_JS;
extern const std::string_view FRAME_INPUT_JS;

namespace {

constexpr const char* HOLD_KEY = "velmoria-hold-top-level";

// What the view holds: the address of one navigation and its token.
struct Hold {
  std::string address;
  guint64 token = 0;
};

WebKitWebExtension* the_extension = nullptr;

// A world of the extension's own: page script cannot change what it reads.
WebKitScriptWorld* inspection_world() {
  static WebKitScriptWorld* world = webkit_script_world_new_with_name("velmoria-frame-inspection");
  return world;
}

struct Unref {
  void operator()(gpointer object) const noexcept {
    if (object) g_object_unref(object);
  }
};

std::string evaluate_string(JSCContext* context, const char* code) {
  if (!context) return {};
  JSCValue* value = jsc_context_evaluate(context, code, -1);
  std::string text;
  if (value && jsc_value_is_string(value)) {
    gchar* raw = jsc_value_to_string(value);
    if (raw) text = raw;
    g_free(raw);
  }
  if (value) g_object_unref(value);
  return text;
}

// The address the frame is judged by: its origin's (origin + "/"), or its
// own address when its origin is opaque (an address of the shell's own
// scheme may serialise its origin as "null"); empty when it has neither
// (about:, data: and blob: documents of an opaque origin are nobody's).
std::string trust_address(WebKitFrame* frame) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, inspection_world());
  const std::string origin = evaluate_string(context, "String(self.origin)");
  if (context) g_object_unref(context);
  if (!origin.empty() && origin != "null") return origin + "/";
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri || !*uri) return {};
  const std::string_view address(uri);
  for (std::string_view opaque : {"about:", "data:", "blob:"}) {
    if (address.rfind(opaque, 0) == 0) return {};
  }
  return std::string(address);
}

bool frame_trusted(WebKitFrame* frame) {
  const std::string address = trust_address(frame);
  return !address.empty() && frame_is_trusted(address);
}

// The reporter a trusted frame's wrappers call: which page and frame it is
// for (the frame by a weak reference: the realm may outlive it).
struct Reporter {
  guint64 page_id = 0;
  GWeakRef frame;
};

void free_reporter(gpointer data) {
  auto* reporter = static_cast<Reporter*>(data);
  g_weak_ref_clear(&reporter->frame);
  delete reporter;
}

void on_vouch(const char* kind, gpointer data) {
  auto* reporter = static_cast<Reporter*>(data);
  if (!kind || !the_extension) return;
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&reporter->frame));
  if (!frame) return;
  // Judged again as the call comes: only a frame that is the program's own
  // now vouches.
  const std::string address = trust_address(frame);
  g_object_unref(frame);
  if (address.empty() || !frame_is_trusted(address)) return;
  WebKitWebPage* page = webkit_web_extension_get_page(the_extension, reporter->page_id);
  if (!page) return;
  WebKitUserMessage* message =
      webkit_user_message_new(VOUCH_MESSAGE, g_variant_new("(ss)", kind, address.c_str()));
  webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

void install_vouching(JSCContext* context, WebKitWebPage* page, WebKitFrame* frame) {
  const std::string source(FRAME_VOUCHING_JS);
  JSCValue* install = jsc_context_evaluate(context, source.c_str(), static_cast<gssize>(source.size()));
  if (install && jsc_value_is_function(install)) {
    auto* reporter = new Reporter;
    reporter->page_id = webkit_web_page_get_id(page);
    g_weak_ref_init(&reporter->frame, frame);
    JSCValue* vouch = jsc_value_new_function(context, "vouch", G_CALLBACK(on_vouch), reporter, free_reporter,
                                             G_TYPE_NONE, 1, G_TYPE_STRING);
    JSCValue* result = jsc_value_function_call(install, JSC_TYPE_VALUE, vouch, G_TYPE_NONE);
    if (result) g_object_unref(result);
    g_object_unref(vouch);
  }
  if (install) g_object_unref(install);
  // A failure in the script leaves the frame's requests unvouched: refused.
  if (JSCException* exception = jsc_context_get_exception(context)) {
    (void)exception;
    jsc_context_clear_exception(context);
  }
}

void on_frame_input(gpointer data) {
  const guint64 page_id = GPOINTER_TO_SIZE(data);
  if (!the_extension) return;
  WebKitWebPage* page = webkit_web_extension_get_page(the_extension, page_id);
  if (!page) return;
  WebKitUserMessage* message = webkit_user_message_new(FRAME_INPUT_MESSAGE, nullptr);
  webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

void install_input_watch(JSCContext* context, WebKitWebPage* page, bool foreign) {
  const std::string source(FRAME_INPUT_JS);
  JSCValue* install = jsc_context_evaluate(context, source.c_str(), static_cast<gssize>(source.size()));
  if (install && jsc_value_is_function(install)) {
    JSCValue* tell = jsc_value_new_function(context, "tell", G_CALLBACK(on_frame_input),
                                            GSIZE_TO_POINTER(webkit_web_page_get_id(page)), nullptr, G_TYPE_NONE, 0);
    JSCValue* result = jsc_value_function_call(install, JSC_TYPE_VALUE, tell, G_TYPE_BOOLEAN, foreign, G_TYPE_NONE);
    if (result) g_object_unref(result);
    g_object_unref(tell);
  }
  if (install) g_object_unref(install);
  if (jsc_context_get_exception(context)) jsc_context_clear_exception(context);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  if (!context) return;
  const bool trusted = frame_trusted(frame);
  if (!webkit_frame_is_main_frame(frame)) install_input_watch(context, page, !trusted);
  if (trusted) {
    install_vouching(context, page, frame);
  } else {
    const std::string source(FRAME_POLICY_JS);
    JSCValue* result = jsc_context_evaluate(context, source.c_str(), static_cast<gssize>(source.size()));
    if (result) g_object_unref(result);
  }
  g_object_unref(context);
}

void free_hold(gpointer data) { delete static_cast<Hold*>(data); }

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  if (!name) return FALSE;
  const std::string_view kind(name);
  if (kind == RELEASE_TOP_LEVEL_MESSAGE) {
    g_object_set_data(G_OBJECT(page), HOLD_KEY, nullptr);
    return TRUE;
  }
  if (kind != HOLD_TOP_LEVEL_MESSAGE) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(st)"))) return TRUE;
  const gchar* address = nullptr;
  guint64 token = 0;
  g_variant_get(parameters, "(&st)", &address, &token);
  auto* hold = new Hold{address ? address : "", token};
  g_object_set_data_full(G_OBJECT(page), HOLD_KEY, hold, free_hold);
  return TRUE;
}

// Whether a request for `uri` is the held navigation's: the same address,
// or the https form of a held http address (the engine may upgrade an http
// navigation before its request is sent). Never the other way round: a
// service navigation over https is never taken for a held http one of
// another origin.
bool is_held_address(std::string_view uri, std::string_view held) {
  if (uri == held) return true;
  constexpr std::string_view http = "http:";
  constexpr std::string_view https = "https:";
  return held.substr(0, http.size()) == http && uri.substr(0, https.size()) == https &&
         uri.substr(https.size()) == held.substr(http.size());
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  const auto* held = static_cast<const Hold*>(g_object_get_data(G_OBJECT(page), HOLD_KEY));
  if (!held || held->address.empty()) return FALSE;
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri || !is_held_address(uri, held->address)) return FALSE;
  // The page's address is the main frame's provisional one while its load
  // is being started: equal, this is the main frame's own request.
  const char* page_uri = webkit_web_page_get_uri(page);
  const bool main_frame = page_uri && std::string_view(page_uri) == uri;
  if (!main_frame) {
    g_object_set_data(G_OBJECT(page), HOLD_KEY, nullptr);
    return FALSE;
  }
  WebKitUserMessage* stopped = webkit_user_message_new(TOP_LEVEL_STOPPED_MESSAGE, g_variant_new("(t)", held->token));
  webkit_web_page_send_message_to_view(page, stopped, nullptr, nullptr, nullptr);
  g_object_set_data(G_OBJECT(page), HOLD_KEY, nullptr);
  webkit_uri_request_set_uri(request, STOPPED_REQUEST_ADDRESS);
  return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

}  // namespace

}  // namespace velmoria::shell::gtk::web_extension

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  using namespace velmoria::shell::gtk::web_extension;
  the_extension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
