/*
 * Chooses how the program runs and which local URL really answers. LaunchUserInterface probes
 * first, so every mode shows the probed URL. It then serves headless when a switch, the
 * environment or a missing display asks for it. Otherwise it tries the web view and falls back to
 * the controller window.
 */
#include "app/launcher.h"

#include <cstdio>

#include "app/desktop/desktop_host.h"
#include "common/text.h"
#include "platform/system.h"

namespace zanovi {

std::string LocalUrl(int port) { return Format("http://127.0.0.1:%d/", port); }

int PortFromUrl(const std::string& url, int default_port) {
  std::string rest = url;
  const size_t scheme = rest.find("://");
  if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
  // The first colon after the scheme separator is the port separator; with none, the default
  // applies.
  const size_t colon = rest.find(':');
  if (colon == std::string::npos) return default_port;
  rest = rest.substr(colon + 1);
  const size_t slash = rest.find('/');
  if (slash != std::string::npos) rest = rest.substr(0, slash);
  long long value = 0;
  if (!ParseInt(rest, value)) value = default_port;
  return value >= 1 && value <= 65535 ? static_cast<int>(value) : default_port;
}

std::string ProbeLocalUrl(const std::string& url, int max_wait_ms) {
  const int base = PortFromUrl(url, kDefaultUrlPort);
  // Only the sleeps count toward the budget, not the time spent probing. With 6500 ms and 40 ms
  // steps, that is 163 passes of 16 ports each.
  for (int elapsed = 0; elapsed < max_wait_ms; elapsed += kProbeStepMs) {
    for (int i = 0; i < kProbePortsPerPass; ++i) {
      // The modulo wraps ports past 65535 back to the bottom of the range.
      const int port = (base + i) % 65536;
      if (IsLocalPortOpen(port)) return LocalUrl(port);
    }
    SleepMs(kProbeStepMs);
  }
  // When no port answers, the caller goes on with the URL it gave.
  return url;
}

bool IsHeadlessLaunch(const std::vector<std::string>& arguments, const std::string& env_headless) {
  for (const auto& argument : arguments) {
    const std::string word = LowerAscii(Trim(argument));
    if (word == "--headless" || word == "--headless-server" || word == "--server-only") return true;
  }
  // Only exactly "1" counts, with no trimming, so " 1" and "true" do not.
  return UpperAscii(env_headless) == "1";
}

bool IsHeadlessLaunch(const std::vector<std::string>& arguments) {
  return IsHeadlessLaunch(arguments, GetEnv("ZANOVI_HEADLESS"));
}

void RunHeadless(const std::string& url) {
  std::printf("[ZanoviCode] Local engine listening at %s\n", url.c_str());
  std::fflush(stdout);
  // Polls once a second until the stop signal arrives.
  while (!WaitForStopSignal(1000)) {
  }
}

void LaunchUserInterface(const std::string& title, const std::string& url, int width, int height,
                         const std::vector<std::string>& arguments) {
  const std::string live_url = ProbeLocalUrl(url, kProbeBudgetMs);
  // With no graphical session there is nothing to show: serve as headless does.
  if (IsHeadlessLaunch(arguments) || !HasDisplay()) {
    RunHeadless(live_url);
    return;
  }
  // When the web view cannot run, the controller window is shown instead.
  if (!TryRunWebView(title, live_url, width, height)) RunEngineControllerWindow(title, live_url);
}

}  // namespace zanovi
