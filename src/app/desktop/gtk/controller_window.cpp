// The engine controller window on GTK 3: the companion library
// zanovi_controller.so, loaded by the desktop host only when the window is
// wanted. Its one export is the entry point in desktop_host.h.
#include <gtk/gtk.h>

#include <string>

#include "app/desktop/desktop_host.h"

namespace zanovi {

namespace {

// Layout in pixels: the window's client area, and each control's position in it.
constexpr int kWindowX = 180;
constexpr int kWindowY = 180;
constexpr int kWindowWidth = 480;
constexpr int kWindowHeight = 190;
constexpr int kMessageX = 18, kMessageY = 16, kMessageWidth = 430, kMessageHeight = 68;
constexpr int kOpenX = 18, kOpenY = 98, kOpenWidth = 210, kOpenHeight = 36;
constexpr int kQuitX = 244, kQuitY = 98, kQuitWidth = 200, kQuitHeight = 36;
// How often the loop looks for a stop signal, in milliseconds.
constexpr guint kStopPollMs = 200;

// The message is long for its box; a compact font keeps it inside 430 x 68.
constexpr const char* kMessageCss = "label { font-size: 8pt; }";

void OnOpenClicked(GtkButton*, gpointer data) {
  const auto* setup = static_cast<const ZanoviControllerSetup*>(data);
  if (setup->on_open != nullptr) setup->on_open(setup->context);
}

void OnQuitClicked(GtkButton*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

void OnDestroy(GtkWidget*, gpointer) { gtk_main_quit(); }

struct StopPoll {
  const ZanoviControllerSetup* setup;
  GtkWidget* window;
};

gboolean OnStopPoll(gpointer data) {
  auto* poll = static_cast<StopPoll*>(data);
  if (poll->setup->stop_requested != nullptr &&
      poll->setup->stop_requested(poll->setup->context) != 0) {
    gtk_widget_destroy(poll->window);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

GtkWidget* AddButton(GtkFixed* fixed, const char* text, int id, int x, int y, int width,
                     int height) {
  GtkWidget* button = gtk_button_new_with_label(text);
  // The control id, for the accessibility tree and for tools that find widgets by name.
  const std::string name = std::to_string(id);
  gtk_widget_set_name(button, name.c_str());
  gtk_widget_set_size_request(button, width, height);
  gtk_fixed_put(fixed, button, x, y);
  return button;
}

// A missing text is an empty one.
const char* Text(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

}  // namespace zanovi

extern "C" __attribute__((visibility("default"))) int32_t zanovi_run_controller(
    const zanovi::ZanoviControllerSetup* setup_pointer) {
  using namespace zanovi;
  if (setup_pointer == nullptr || !gtk_init_check(nullptr, nullptr)) return 0;
  const ZanoviControllerSetup& setup = *setup_pointer;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_window_set_wmclass(GTK_WINDOW(window), Text(setup.window_class), Text(setup.window_class));
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_window_set_title(GTK_WINDOW(window), Text(setup.title));
  // Fixed size: no sizing border and no maximise button, minimise stays.
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_move(GTK_WINDOW(window), kWindowX, kWindowY);

  GError* icon_error = nullptr;
  if (Text(setup.icon_path)[0] == '\0' ||
      !gtk_window_set_icon_from_file(GTK_WINDOW(window), setup.icon_path, &icon_error)) {
    if (icon_error != nullptr) g_error_free(icon_error);
    if (Text(setup.icon_name)[0] != '\0')
      gtk_window_set_icon_name(GTK_WINDOW(window), setup.icon_name);
  }

  GtkWidget* fixed = gtk_fixed_new();
  gtk_widget_set_size_request(fixed, kWindowWidth, kWindowHeight);
  gtk_container_add(GTK_CONTAINER(window), fixed);

  GtkWidget* message = gtk_label_new(Text(setup.message));
  gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
  // The text wraps at the box's width and never widens the window.
  gtk_label_set_max_width_chars(GTK_LABEL(message), 1);
  gtk_label_set_xalign(GTK_LABEL(message), 0.0f);
  gtk_label_set_yalign(GTK_LABEL(message), 0.0f);
  gtk_label_set_selectable(GTK_LABEL(message), TRUE);
  gtk_widget_set_can_focus(message, FALSE);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kMessageCss, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(message), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  // A box of exactly 430 x 68 that clips the text, as a static control does.
  GtkWidget* message_box = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(message_box), GTK_POLICY_NEVER,
                                 GTK_POLICY_EXTERNAL);
  gtk_widget_set_size_request(message_box, kMessageWidth, kMessageHeight);
  gtk_container_add(GTK_CONTAINER(message_box), message);
  GtkWidget* viewport = gtk_bin_get_child(GTK_BIN(message_box));
  if (GTK_IS_VIEWPORT(viewport))
    gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
  gtk_fixed_put(GTK_FIXED(fixed), message_box, kMessageX, kMessageY);

  GtkWidget* open = AddButton(GTK_FIXED(fixed), Text(setup.open_text), setup.open_id, kOpenX,
                              kOpenY, kOpenWidth, kOpenHeight);
  GtkWidget* quit = AddButton(GTK_FIXED(fixed), Text(setup.quit_text), setup.quit_id, kQuitX,
                              kQuitY, kQuitWidth, kQuitHeight);
  gtk_widget_set_can_default(open, TRUE);
  gtk_window_set_default(GTK_WINDOW(window), open);

  g_signal_connect(open, "clicked", G_CALLBACK(OnOpenClicked),
                   const_cast<ZanoviControllerSetup*>(&setup));
  g_signal_connect(quit, "clicked", G_CALLBACK(OnQuitClicked), window);
  // The close box destroys the window, as the quit button does.
  g_signal_connect(window, "destroy", G_CALLBACK(OnDestroy), nullptr);

  StopPoll poll{&setup, window};
  const guint poll_source = g_timeout_add(kStopPollMs, OnStopPoll, &poll);

  gtk_widget_show_all(window);
  gtk_widget_grab_focus(open);
  gtk_main();

  // The poll removed itself when it ended the window; otherwise it is still queued.
  GSource* source = g_main_context_find_source_by_id(nullptr, poll_source);
  if (source != nullptr) g_source_destroy(source);
  while (gtk_events_pending()) gtk_main_iteration();
  return 1;
}
