// Start-up helpers: which mode to run in, which URL really answers, and the
// wait of a server-only run.
#pragma once

#include <string>
#include <vector>

namespace zanovi {

inline constexpr const char* kApplicationTitle =
    "Zanovi Stay: Hotel & Lodge \u2014 Front Desk, Reservations & Guest Folio Suite";
inline constexpr int kApiPort = 19023;
inline constexpr int kWindowWidth = 1380;
inline constexpr int kWindowHeight = 860;
inline constexpr int kProbeBudgetMs = 6500;
inline constexpr int kProbeStepMs = 40;
inline constexpr int kProbePortsPerPass = 16;
inline constexpr int kDefaultUrlPort = 19000;

// "http://127.0.0.1:%d/"
std::string LocalUrl(int port);

// The port named in a URL; default_port when none or out of 1..65535.
int PortFromUrl(const std::string& url, int default_port);

// Scans 16 ports upward from the URL's port until one accepts a connection,
// for up to max_wait_ms of sleeps; returns that port's URL or the URL unchanged.
std::string ProbeLocalUrl(const std::string& url, int max_wait_ms);

// A server-only run: one of the switches (any case, blanks ignored) among the
// arguments (program path excluded), or ZANOVI_HEADLESS equal to "1".
bool IsHeadlessLaunch(const std::vector<std::string>& arguments);
bool IsHeadlessLaunch(const std::vector<std::string>& arguments, const std::string& env_headless);

// Prints the listening notice and serves until SIGINT or SIGTERM arrives.
void RunHeadless(const std::string& url);

// Probes the URL, then shows the page: in the web view companion, else in the
// default browser beside the controller window; headless when asked to or when
// there is no display. Returns when the window is closed or at the stop signal.
void LaunchUserInterface(const std::string& title, const std::string& url, int width, int height,
                         const std::vector<std::string>& arguments);

}  // namespace zanovi
