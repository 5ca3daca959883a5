// The engine controller window on GTK 3. Built only when GTK is found; its
// header keeps GTK out of the code that calls it.
#pragma once

#include <functional>
#include <string>

namespace zanovi {

struct ControllerWindowSetup {
  std::string window_class;
  std::string title;
  std::string message;
  std::string open_text;
  std::string quit_text;
  int open_id = 0;
  int quit_id = 0;
  // Icon file to show; when empty or unreadable, the themed icon of that name.
  std::string icon_path;
  std::string icon_name;
  // Called on the main thread when the open button is pressed.
  std::function<void()> on_open;
  // Polled on the main thread; true ends the window as the quit button does.
  std::function<bool()> stop_requested;
};

// Shows the window and runs its loop until the window is destroyed. False, at
// once, when no display connection could be made.
bool RunControllerWindow(const ControllerWindowSetup& setup);

}  // namespace zanovi
