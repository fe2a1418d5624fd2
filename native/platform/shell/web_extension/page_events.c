// Loaded into each web process of the program: takes the events that the native side sends
// to a page as user messages and hands them to the page's bridge. A script call from the
// native side would compile and run a script, and answer it, for every event; the live
// recording state comes ten times a second.
#include <string.h>
#include <webkit2/webkit-web-extension.h>

#define APP_ORIGIN "quorvi-app://localhost/"

static gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer data) {
  (void)data;
  if (strcmp(webkit_user_message_get_name(message), "quorvi-event") != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) return TRUE;
  // Only a document of the app itself gets events, whatever defines the function.
  const char* uri = webkit_web_page_get_uri(page);
  if (!uri || strncmp(uri, APP_ORIGIN, strlen(APP_ORIGIN)) != 0) return TRUE;
  // The main frame is the one way to the page's script context in this version of the API.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
#pragma GCC diagnostic pop
  JSCContext* context = frame ? webkit_frame_get_js_context(frame) : NULL;
  if (!context) return TRUE;
  JSCValue* deliver = jsc_context_get_value(context, "__quorviDeliverEvent");
  if (deliver && jsc_value_is_function(deliver)) {
    JSCValue* result = jsc_value_function_call(deliver, G_TYPE_STRING, g_variant_get_string(params, NULL), G_TYPE_NONE);
    if (result) g_object_unref(result);
    // An exception thrown by a listener stays the page's business.
    jsc_context_clear_exception(context);
  }
  if (deliver) g_object_unref(deliver);
  g_object_unref(context);
  return TRUE;
}

static void on_page_created(WebKitWebExtension* extension, WebKitWebPage* page, gpointer data) {
  (void)extension;
  (void)data;
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), NULL);
  // Tells the view that events may come this way from now on.
  webkit_web_page_send_message_to_view(page, webkit_user_message_new("quorvi-events-ready", NULL), NULL, NULL, NULL);
}

G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), NULL);
}
