// The web view companion: shows the program's page in one native window on
// WebKitGTK. Loaded by the program just before the call and unloaded after it;
// only zanovi_run_webview2 is exported.
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>

#include "app/desktop/link_policy.h"
#include "platform/system.h"

namespace zanovi {

namespace {

// How often the window looks for SIGINT/SIGTERM, in milliseconds.
constexpr guint kStopPollMs = 200;

struct DeskWindow {
  std::string own_url;
  GtkWidget* window = nullptr;
  bool shown = false;
};

// WebKit and GTK keep threads and main-loop sources of their own that outlive
// this library; they must stay loaded when it is unloaded.
void PinToolkitLibraries() {
  for (const char* name : {"libwebkit2gtk-4.1.so.0", "libgtk-3.so.0"})
    dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;  // responses: WebKit shows what it can and downloads attachments
  const auto* desk = static_cast<const DeskWindow*>(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri != nullptr ? uri : "";
  switch (RouteLink(desk->own_url, target)) {
    case LinkRoute::kInside:
      return FALSE;
    case LinkRoute::kBrowser:
      OpenUrlInBrowser(target);
      break;
    case LinkRoute::kBlocked:
      break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// window.print() and the page's print commands: the GTK print dialog, over the desk window.
gboolean OnPrint(WebKitWebView*, WebKitPrintOperation* operation, gpointer window) {
  webkit_print_operation_run_dialog(operation, GTK_WINDOW(window));
  return TRUE;
}

void OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  webkit_web_view_reload(view);
}

void OnCloseRequested(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

void OnPopupReady(WebKitWebView*, gpointer window) { gtk_widget_show_all(GTK_WIDGET(window)); }

void ConnectView(WebKitWebView* view, DeskWindow* desk, GtkWidget* window);

// window.open() of one of the program's own pages: a window of its own, above
// the desk window and closed with it.
GtkWidget* OnCreate(WebKitWebView* parent, WebKitNavigationAction*, gpointer data) {
  auto* desk = static_cast<DeskWindow*>(data);
  GtkWidget* popup = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_transient_for(GTK_WINDOW(popup), GTK_WINDOW(desk->window));
  gtk_window_set_destroy_with_parent(GTK_WINDOW(popup), TRUE);
  gtk_window_set_default_size(GTK_WINDOW(popup), 900, 700);
  gtk_window_set_title(GTK_WINDOW(popup), gtk_window_get_title(GTK_WINDOW(desk->window)));
  GtkWidget* view = webkit_web_view_new_with_related_view(parent);
  gtk_container_add(GTK_CONTAINER(popup), view);
  ConnectView(WEBKIT_WEB_VIEW(view), desk, popup);
  g_signal_connect(view, "ready-to-show", G_CALLBACK(OnPopupReady), popup);
  return view;
}

void ConnectView(WebKitWebView* view, DeskWindow* desk, GtkWidget* window) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), desk);
  g_signal_connect(view, "print", G_CALLBACK(OnPrint), window);
  g_signal_connect(view, "create", G_CALLBACK(OnCreate), desk);
  g_signal_connect(view, "close", G_CALLBACK(OnCloseRequested), window);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), nullptr);
}

void OnMapped(GtkWidget*, gpointer data) { static_cast<DeskWindow*>(data)->shown = true; }

void OnDestroy(GtkWidget*, gpointer) { gtk_main_quit(); }

gboolean OnStopPoll(gpointer window) {
  if (!WaitForStopSignal(0)) return G_SOURCE_CONTINUE;
  gtk_widget_destroy(GTK_WIDGET(window));
  return G_SOURCE_REMOVE;
}

int32_t RunDeskWindow(const char* title, const char* url, int32_t width, int32_t height,
                      const char* icon) {
  PinToolkitLibraries();
  if (!gtk_init_check(nullptr, nullptr)) return 0;

  DeskWindow desk;
  desk.own_url = url;
  desk.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(desk.window);
  gtk_window_set_title(window, title);
  gtk_window_set_default_size(window, width > 0 ? width : 1380, height > 0 ? height : 860);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  GError* icon_error = nullptr;
  if (*icon == '\0' || !gtk_window_set_icon_from_file(window, icon, &icon_error)) {
    if (icon_error != nullptr) g_error_free(icon_error);
    gtk_window_set_icon_name(window, "zanovi-stay");
  }

  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  ConnectView(WEBKIT_WEB_VIEW(view), &desk, desk.window);
  g_signal_connect(desk.window, "map", G_CALLBACK(OnMapped), &desk);
  g_signal_connect(desk.window, "destroy", G_CALLBACK(OnDestroy), nullptr);
  const guint poll_source = g_timeout_add(kStopPollMs, OnStopPoll, desk.window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_widget_show_all(desk.window);
  gtk_widget_grab_focus(view);
  gtk_main();

  GSource* source = g_main_context_find_source_by_id(nullptr, poll_source);
  if (source != nullptr) g_source_destroy(source);
  // Let the views finish tearing down while this library is still loaded.
  while (gtk_events_pending()) gtk_main_iteration();
  return desk.shown ? 1 : 0;
}

}  // namespace

}  // namespace zanovi

extern "C" __attribute__((visibility("default"))) int32_t zanovi_run_webview2(
    const char* title, const char* url, int32_t width, int32_t height, const char* folder,
    const char* icon) {
  (void)folder;  // the page comes from the program's server, not from files
  if (title == nullptr || url == nullptr || icon == nullptr) return 0;
  return zanovi::RunDeskWindow(title, url, width, height, icon);
}
