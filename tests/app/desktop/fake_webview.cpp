// A stand-in web view companion: writes the arguments it was called with to the
// file named by ZANOVI_FAKE_WEBVIEW_LOG (one per line, "<null>" for a null
// pointer) and returns the number in ZANOVI_FAKE_WEBVIEW_RESULT.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

extern "C" int32_t zanovi_run_webview2(const char* title, const char* url, int32_t width,
                                       int32_t height, const char* folder, const char* icon) {
  const char* log_path = std::getenv("ZANOVI_FAKE_WEBVIEW_LOG");
  if (log_path != nullptr) {
    if (FILE* log = std::fopen(log_path, "w")) {
      for (const char* text : {title, url}) std::fprintf(log, "%s\n", text ? text : "<null>");
      std::fprintf(log, "%d\n%d\n", width, height);
      for (const char* text : {folder, icon}) std::fprintf(log, "%s\n", text ? text : "<null>");
      std::fclose(log);
    }
  }
  const char* result = std::getenv("ZANOVI_FAKE_WEBVIEW_RESULT");
  return result != nullptr ? static_cast<int32_t>(std::atoi(result)) : 1;
}
