// The desktop host: shows the page in the web view companion, or opens it in the
// default browser beside the engine controller window. Runs on the main thread
// and blocks until the user is done.
#pragma once

#include <cstdint>
#include <string>

namespace zanovi {

// The companion library beside the executable and its entry point:
//   int32_t zanovi_run_webview2(const char* title, const char* url, int32_t width,
//                               int32_t height, const char* folder, const char* icon)
// Texts are never null (an empty text is ""); the result is 1 only when the
// library showed the page and its window was closed; the call blocks meanwhile.
inline constexpr const char* kWebViewLibraryName = "zanovi_webview.so";
inline constexpr const char* kWebViewEntryPoint = "zanovi_run_webview2";
using WebViewEntryPoint = int32_t (*)(const char* title, const char* url, int32_t width,
                                      int32_t height, const char* folder, const char* icon);

// ---- Engine controller window ----
// The window is its own companion library beside the executable, loaded only
// when the window is wanted, so a headless engine never maps the toolkit:
//   int32_t zanovi_run_controller(const ZanoviControllerSetup* setup)
// It shows the window and runs its loop until the window is destroyed, then
// returns 1; it returns 0 at once when no display connection could be made.
inline constexpr const char* kControllerLibraryName = "zanovi_controller.so";
inline constexpr const char* kControllerEntryPoint = "zanovi_run_controller";
extern "C" {
struct ZanoviControllerSetup {
  const char* window_class;
  const char* title;
  const char* message;
  const char* open_text;
  const char* quit_text;
  int32_t open_id;
  int32_t quit_id;
  // Icon file to show; when empty or unreadable, the themed icon of that name.
  const char* icon_path;
  const char* icon_name;
  // Called on the window's thread when the open button is pressed.
  void (*on_open)(void* context);
  // Polled on the window's thread; non-zero ends the window as the quit button does.
  int32_t (*stop_requested)(void* context);
  void* context;
};
}
using ControllerEntryPoint = int32_t (*)(const ZanoviControllerSetup* setup);
inline constexpr const char* kControllerWindowClass = "ZanoviEngineControllerWin";
inline constexpr int kOpenButtonId = 1001;
inline constexpr int kQuitButtonId = 1002;
inline constexpr const char* kOpenButtonText = "Open Application Window";
inline constexpr const char* kQuitButtonText = "Save & Quit";
// Shown when the controller window has no icon file of its own (the icon that
// `make install` puts into the desktop's icon theme).
inline constexpr const char* kThemeIconName = "zanovi-stay";

// title + " — Engine Running"
std::string ControllerWindowTitle(const std::string& title);
// The controller window's message: where the engine answers, and what to install
// for single-window mode.
std::string ControllerMessage(const std::string& title, const std::string& url);

// The window icon for the program in folder (ending in "/"): ui/app-icon.ico,
// else the first *.ico beside the executable, else the first ui/*.ico, else
// ui/app-icon.png; empty text when there is none.
std::string FindAppIcon(const std::string& folder);

// Loads the library at library_path, calls its entry point with the arguments
// and unloads it. Returns the entry point's result, or -1 when the library could
// not be loaded or has no entry point.
int RunWebViewLibrary(const std::string& library_path, const std::string& title,
                      const std::string& url, int width, int height, const std::string& folder,
                      const std::string& icon);

// Runs the companion beside the executable; true when it showed the page and its
// window has been closed.
bool TryRunWebView(const std::string& title, const std::string& url, int width, int height);

// Opens url in the default browser, then shows the controller window until it is
// closed (its quit button, its close box, or SIGINT/SIGTERM). Without the
// controller library beside the executable (a build without GTK), or when no
// window can be opened, serves like headless until the stop signal.
void RunEngineControllerWindow(const std::string& title, const std::string& url);

}  // namespace zanovi
