/*
 * Decides how the desktop program shows its page. TryRunWebView loads the web view companion
 * beside the executable and counts only a result of 1 as success. RunEngineControllerWindow opens
 * the page in the default browser, then loads the controller library and hands it a setup whose
 * callbacks reach back into this file. When that library is missing, cannot be loaded, lacks its
 * entry point or does not return 1, it falls back to RunHeadless. StoredUrl is the one piece of
 * shared state, and it must be written before the window's open button can fire. Both paths pick
 * their window icon with FindAppIcon.
 */
#include "app/desktop/desktop_host.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>

#include "app/launcher.h"
#include "platform/system.h"

namespace zanovi {

namespace fs = std::filesystem;

namespace {

// The URL the controller window reopens; written once before the window exists.
std::string& StoredUrl() {
  // This is a function-local static because setup.on_open must be a captureless lambda that
  // converts to a C function pointer. Such a lambda cannot carry the URL itself.
  static std::string url;
  return url;
}

bool IsFile(const fs::path& path) {
  // This uses the error_code overload, so a missing or unreadable path gives false rather than
  // throwing.
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// The first "*.ico" in folder, by name so the choice does not depend on the
// order the file system lists entries in; empty when there is none.
std::string FirstIconIn(const fs::path& folder) {
  std::error_code error;
  std::string first;
  // If the folder cannot be opened, the error stops the loop and the result is empty. The size > 4
  // test skips a file named just ".ico".
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ico") == 0 && IsFile(it->path()) &&
        (first.empty() || name < first))
      first = name;
  }
  return first;
}

}  // namespace

std::string ControllerWindowTitle(const std::string& title) {
  return title + " \u2014 Engine Running";
}

std::string ControllerMessage(const std::string& title, const std::string& url) {
  return title + " local database engine is active at " + url + "\r\n" +
         "Keep this window open while working, or install the WebKitGTK package "
         "libwebkit2gtk-4.1-0 for native single-window mode.";
}

std::string FindAppIcon(const std::string& folder) {
  // The folder must end in "/". FirstIconIn returns a bare name, so the "ui/" prefix is added back
  // here.
  if (IsFile(folder + "ui/app-icon.ico")) return folder + "ui/app-icon.ico";
  std::string name = FirstIconIn(folder);
  if (!name.empty()) return folder + name;
  name = FirstIconIn(folder + "ui");
  if (!name.empty()) return folder + "ui/" + name;
  if (IsFile(folder + "ui/app-icon.png")) return folder + "ui/app-icon.png";
  return "";
}

int RunWebViewLibrary(const std::string& library_path, const std::string& title,
                      const std::string& url, int width, int height, const std::string& folder,
                      const std::string& icon) {
  // RTLD_NOW resolves every symbol now, so a library with missing dependencies fails here rather
  // than during the call.
  void* library = dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    // dlerror may return null, and in that case the path is printed instead.
    std::fprintf(stderr, "The web view library could not be loaded: %s\n",
                 reason != nullptr ? reason : library_path.c_str());
    return -1;
  }
  auto entry = reinterpret_cast<WebViewEntryPoint>(dlsym(library, kWebViewEntryPoint));
  if (entry == nullptr) {
    dlclose(library);
    return -1;
  }
  // The entry point blocks until its window closes, and the library is unloaded right after it
  // returns.
  const int result = entry(title.c_str(), url.c_str(), static_cast<int32_t>(width),
                           static_cast<int32_t>(height), folder.c_str(), icon.c_str());
  dlclose(library);
  return result;
}

bool TryRunWebView(const std::string& title, const std::string& url, int width, int height) {
  const std::string folder = ExecutableFolder();
  const std::string library_path = folder + kWebViewLibraryName;
  // A missing file means false without calling dlopen. A load failure returns -1, which is also
  // false.
  if (!IsFile(library_path)) return false;
  const std::string icon = FindAppIcon(folder);
  // Only 1 counts as shown. A 0 (no display, or never mapped) and -1 both give false, so the
  // caller can fall back.
  return RunWebViewLibrary(library_path, title, url, width, height, folder, icon) == 1;
}

void RunEngineControllerWindow(const std::string& title, const std::string& url) {
  // Stored before the browser opens and before on_open can run, since both read it.
  StoredUrl() = url;
  // A browser that does not start is not reported: the open button can retry.
  OpenUrlInBrowser(StoredUrl());
  const std::string folder = ExecutableFolder();
  const std::string library_path = folder + kControllerLibraryName;
  if (IsFile(library_path)) {
    void* library = dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* reason = dlerror();
      std::fprintf(stderr, "The controller window library could not be loaded: %s\n",
                   reason != nullptr ? reason : library_path.c_str());
    } else if (auto entry =
                   reinterpret_cast<ControllerEntryPoint>(dlsym(library, kControllerEntryPoint));
               entry == nullptr) {
      // Closed only here, where the library loaded but lacks the entry point. A failed dlopen has
      // nothing to close.
      dlclose(library);
    } else {
      const std::string window_title = ControllerWindowTitle(title);
      const std::string message = ControllerMessage(title, url);
      const std::string icon = FindAppIcon(folder);
      // The value-initialised setup leaves context null. The text pointers point into locals that
      // stay alive for the whole blocking entry call.
      ZanoviControllerSetup setup{};
      setup.window_class = kControllerWindowClass;
      setup.title = window_title.c_str();
      setup.message = message.c_str();
      setup.open_text = kOpenButtonText;
      setup.quit_text = kQuitButtonText;
      setup.open_id = kOpenButtonId;
      setup.quit_id = kQuitButtonId;
      setup.icon_path = icon.c_str();
      setup.icon_name = kThemeIconName;
      setup.on_open = [](void*) { OpenUrlInBrowser(StoredUrl()); };
      // Turns the boolean result into the 1 or 0 the C interface expects.
      setup.stop_requested = [](void*) -> int32_t { return WaitForStopSignal(0) ? 1 : 0; };
      const bool shown = entry(&setup) == 1;
      // The toolkit keeps threads and handlers of its own: the library stays loaded.
      if (shown) return;
    }
  }
  // Reached when the controller file is absent, fails to load, lacks its entry point, or returns
  // anything but 1.
  RunHeadless(url);
}

}  // namespace zanovi
