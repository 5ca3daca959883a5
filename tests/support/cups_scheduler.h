// A private CUPS scheduler for printing tests: cupsd in the foreground with
// its configuration, spool, state and logs in a temp folder of its own,
// listening only on a unix socket in that folder (no network port, no
// browsing, no shared or remote printers). While it lives, CUPS_SERVER points
// lp, lpstat and lpadmin at it, and the user's own default printer settings
// (HOME, LPDEST, PRINTER) are set aside. The scheduler is killed after ten
// minutes even if the test never stops it.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace zanovi::testing {

class CupsScheduler {
 public:
  // True when cupsd and the client tools (lp, lpstat, lpadmin) are installed.
  static bool Installed();

  CupsScheduler();
  ~CupsScheduler();  // stops the scheduler and waits for it; restores the environment
  CupsScheduler(const CupsScheduler&) = delete;
  CupsScheduler& operator=(const CupsScheduler&) = delete;

  // Starts the scheduler and waits until it answers (up to 20 s). False with
  // the reason (and the scheduler's error log) in error() when it did not.
  bool Start();
  const std::string& error() const { return error_; }

  // A printer whose jobs are written, byte for byte, to the file (a queue
  // with a pass-through driver on a file: device), enabled and accepting.
  bool AddFilePrinter(const std::string& name, const std::filesystem::path& output);
  bool SetDefault(const std::string& name);
  bool Stop(const std::string& name);    // cupsdisable: jobs are held, not printed
  bool Refuse(const std::string& name);  // cupsreject: new jobs are refused
  // Waits until no job is pending or printing (up to 20 s).
  bool WaitUntilIdle();

  std::string SocketPath() const { return (dir_.path() / "cups.sock").string(); }

 private:
  bool RunTool(const std::string& tool, const std::vector<std::string>& args);

  TempDir dir_;
  int pid_ = -1;
  std::string error_;
  std::map<std::string, std::optional<std::string>> saved_environment_;
};

}  // namespace zanovi::testing
