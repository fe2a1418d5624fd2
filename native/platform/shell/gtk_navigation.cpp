// Where a window's frames may go (see NavigationPolicy), and where new-window requests go:
// https and mailto links to the default browser, nothing else anywhere.
#include "platform/shell/gtk_backend.h"

namespace quorvi::shell::gtk_backend {

namespace {

bool browser_link(const char* uri) {
  return uri && (g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "mailto:"));
}

// A navigation action does not tell which frame it is for (its frame name is the target's
// name, and unnamed frames have none), so it only refuses what no frame may load; the main
// frame's rule is applied again where WebKit does say which frame loads: at the response.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer win_ptr) {
  auto* w = static_cast<GtkWindowImpl*>(win_ptr);
  const NavigationPolicy& policy = w->navigation();
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (browser_link(uri)) (void)w->app()->open_url(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A data: download link that the top document announced becomes a download, not a page.
    if (uri && g_str_has_prefix(uri, "data:") && w->app()->download_announced(w->label(), uri)) return FALSE;
    if (!uri || !policy.any_frame_may_load(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(rd)) return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(rd));
    if (!uri || !policy.main_frame_may_load(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// Local documents (about:blank, about:srcdoc) have no response to decide on: a main frame
// that committed one goes back to where it was.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer win_ptr) {
  auto* w = static_cast<GtkWindowImpl*>(win_ptr);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // The page that started them is gone.
  w->app()->cancel_fetches(w->label());
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || w->navigation().main_frame_may_load(uri)) return;
  if (webkit_web_view_can_go_back(view)) {
    webkit_web_view_go_back(view);
  } else {
    webkit_web_view_load_uri(view, w->app()->page_url(w->config().url).c_str());
  }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer win_ptr) {
  auto* w = static_cast<GtkWindowImpl*>(win_ptr);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (browser_link(uri)) (void)w->app()->open_url(uri);
  return nullptr;
}

}  // namespace

void connect_navigation(WebKitWebView* view, GtkWindowImpl* impl) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(&on_decide_policy), impl);
  g_signal_connect(view, "load-changed", G_CALLBACK(&on_load_changed), impl);
  g_signal_connect(view, "create", G_CALLBACK(&on_create), impl);
}

}  // namespace quorvi::shell::gtk_backend
