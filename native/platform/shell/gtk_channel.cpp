// The command channel of a web view, whole. The handler "quorvi" exists only in the bridge's
// isolated world (kBridgeWorld), which is injected into the top frame of app-origin pages
// only: no page or frame script shares its globals or can reach the handler. The page's
// window.__quorviNative (no secret) talks to that world over one MessagePort the world hands
// to the top window at document start; the world builds every message to us as a fresh
// literal with the web view's secret. Here the label comes from the web view that delivered
// the message, never from the message; AppBase::handle_page_message checks the secret and
// answers with a JSON envelope. Fetch data goes back by calling the world's delivery
// function, events by calling the page half's, with the values as arguments, never spliced
// into script text.
#include "platform/shell/gtk_backend.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace quorvi::shell::gtk_backend {

namespace {

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer win_ptr) {
  auto* w = static_cast<GtkWindowImpl*>(win_ptr);
  std::string text;
  if (jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    text = s;
    g_free(s);
  }
  webkit_script_message_reply_ref(reply);
  JSCContext* jsc = jsc_value_get_context(value);
  g_object_ref(jsc);
  w->app()->handle_page_message(w->label(), w->secret(), text, [reply, jsc](std::string envelope) {
    JSCValue* v = jsc_value_new_string(jsc, envelope.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
    webkit_script_message_reply_unref(reply);
    g_object_unref(jsc);
  });
  return TRUE;
}

}  // namespace

Result<WebKitUserContentManager*> make_channel(const BridgeScripts& scripts) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "quorvi", kBridgeWorld)) {
    g_object_unref(ucm);
    return Err("the command channel could not be registered");
  }
  const char* allow[] = {"quorvi-app://localhost/*", nullptr};
  WebKitUserScript* world = webkit_user_script_new_for_world(scripts.world.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld,
                                                             allow, nullptr);
  webkit_user_content_manager_add_script(ucm, world);
  webkit_user_script_unref(world);
  WebKitUserScript* page = webkit_user_script_new(scripts.page.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, page);
  webkit_user_script_unref(page);
  return ucm;
}

void connect_channel(WebKitUserContentManager* ucm, GtkWindowImpl* impl) {
  g_signal_connect(ucm, "script-message-with-reply-received::quorvi", G_CALLBACK(&on_message), impl);
}

namespace {
constexpr const char* kExtensionReady = "quorvi-events-ready";

gboolean on_view_message(WebKitWebView* view, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), kExtensionReady) != 0) return FALSE;
  g_object_set_data(G_OBJECT(view), kExtensionReady, GINT_TO_POINTER(1));
  return TRUE;
}

// A new web process loads the extension again and says so; until then, script calls.
void on_view_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  g_object_set_data(G_OBJECT(view), kExtensionReady, nullptr);
}
}  // namespace

std::string resource_directory(const char* beside, const char* installed, const char* file) {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  buf[n] = 0;
  std::filesystem::path exe(buf);
  for (auto dir : {exe.parent_path() / beside, exe.parent_path().parent_path() / installed}) {
    if (std::filesystem::exists(dir / file)) return dir.string();
  }
  return "";
}

std::string web_extensions_directory() {
  return resource_directory("web-extensions", "lib/web-extensions", "quorvi-page-events.so");
}

void connect_event_extension(WebKitWebView* view) {
  g_signal_connect(view, "user-message-received", G_CALLBACK(&on_view_message), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&on_view_process_gone), nullptr);
}

void deliver_to_view(WebKitWebView* view, const std::string& channel, const Json& payload) {
  std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (channel == "event" && g_object_get_data(G_OBJECT(view), kExtensionReady)) {
    webkit_web_view_send_message_to_page(
        view, webkit_user_message_new("quorvi-event", g_variant_new_string(text.c_str())), nullptr, nullptr, nullptr);
    return;
  }
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "payload", "s", text.c_str());
  if (channel == "event") {
    // Straight into the page's world: one call instead of a call and a port message, which
    // WebKit carries through its network process. The origin is tested in the page when the
    // call runs, so a document of another origin never gets an event, even one that defines
    // the function itself (location cannot be shadowed or redefined by a page).
    g_variant_dict_insert(&dict, "origin", "s", kAppOrigin);
    webkit_web_view_call_async_javascript_function(
        view,
        "if (location.protocol + '//' + location.host === origin && typeof __quorviDeliverEvent === 'function')"
        " __quorviDeliverEvent(payload);",
        -1, g_variant_dict_end(&dict), nullptr, nullptr, nullptr, nullptr, nullptr);
    return;
  }
  g_variant_dict_insert(&dict, "channel", "s", channel.c_str());
  webkit_web_view_call_async_javascript_function(
      view, "if (typeof __quorviWorldDeliver === 'function') __quorviWorldDeliver(channel, payload);", -1,
      g_variant_dict_end(&dict), kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace quorvi::shell::gtk_backend
