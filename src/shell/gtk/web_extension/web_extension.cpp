// The shell's web process extension, loaded by the engine into every web
// process of the application's context. It sees every frame as its window
// object is made (about:blank and srcdoc frames included), before any of the
// frame's scripts run, and knows the frame's real address and origin:
// - a frame that is not one of the program's own gets the permission
//   requests of its page answered as refused before they reach the engine;
// - a main-frame request that the view holds (see messages.h) is stopped
//   before it is sent: it goes to an address the engine refuses at once.
#include <webkit2/webkit-web-extension.h>

#include <string>
#include <string_view>

#include "shell/gtk/web_extension/frame_trust.h"
#include "shell/gtk/web_extension/messages.h"

namespace velmoria::shell::gtk::web_extension {

extern const std::string_view FRAME_POLICY_JS;

namespace {

constexpr const char* HOLD_KEY = "velmoria-hold-top-level";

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

// The frame's own address, or its origin when the address says nothing of
// where its content comes from (about:blank, about:srcdoc, blob:, data:).
bool frame_trusted(WebKitFrame* frame) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, inspection_world());
  const std::string origin = evaluate_string(context, "String(self.origin)");
  if (context) g_object_unref(context);
  if (origin.empty() || origin == "null") {
    // An opaque origin is nobody's; an address of the shell's own scheme may
    // still serialise its origin as "null".
    const char* uri = webkit_frame_get_uri(frame);
    return uri && *uri && std::string_view(uri).rfind("about:", 0) != 0 &&
           std::string_view(uri).rfind("data:", 0) != 0 && std::string_view(uri).rfind("blob:", 0) != 0 &&
           frame_is_trusted(uri);
  }
  return frame_is_trusted(origin + "/");
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  if (!frame_trusted(frame)) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    if (context) {
      const std::string source(FRAME_POLICY_JS);
      JSCValue* result = jsc_context_evaluate(context, source.c_str(), static_cast<gssize>(source.size()));
      if (result) g_object_unref(result);
      g_object_unref(context);
    }
  }
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  if (!name || std::string_view(name) != HOLD_TOP_LEVEL_MESSAGE) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) return TRUE;
  const gchar* address = nullptr;
  g_variant_get(parameters, "(&s)", &address);
  g_object_set_data_full(G_OBJECT(page), HOLD_KEY, g_strdup(address ? address : ""), g_free);
  return TRUE;
}

// The address after its scheme, for http and https alike: the engine may
// upgrade an http navigation to https before its request is sent.
std::string_view without_web_scheme(std::string_view address) {
  for (std::string_view scheme : {"http:", "https:"}) {
    if (address.substr(0, scheme.size()) == scheme) return address.substr(scheme.size());
  }
  return address;
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  const auto* held = static_cast<const gchar*>(g_object_get_data(G_OBJECT(page), HOLD_KEY));
  if (!held || !*held) return FALSE;
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri || without_web_scheme(uri) != without_web_scheme(held)) return FALSE;
  // The page's address is the main frame's provisional one while its load
  // is being started: equal, this is the main frame's own request.
  const char* page_uri = webkit_web_page_get_uri(page);
  const bool main_frame = page_uri && without_web_scheme(page_uri) == without_web_scheme(uri);
  if (!main_frame) {
    g_object_set_data(G_OBJECT(page), HOLD_KEY, nullptr);
    return FALSE;
  }
  WebKitUserMessage* stopped = webkit_user_message_new(TOP_LEVEL_STOPPED_MESSAGE, g_variant_new("(s)", held));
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
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
