// TZanoviManager: the suite runtime the hotel program embeds. It carries the
// product identity, the suite's folders and JSON stores, the machine id and
// LAN address, the staff sessions, the update state and hardware snapshot,
// the request gateway with its access gate, and two worker threads.
//
// Thread-safety: identity fields are written at creation and read without a
// lock afterwards. Everything else mutable, and every read-modify-write of a
// JSON store, happens under Lock(). The lock is never held during a web call
// or a child process, and never together with the front desk's store lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"

namespace zanovi {

// The suite version, sent and reported everywhere the program names its version.
inline constexpr char kSuiteVersion[] = "1.2.0";
// The platform token of this build, where the Windows build sends "win64": a
// Linux program must never fetch or stage the Windows executable.
inline constexpr char kPlatformToken[] = "linux64";

// A request as the gateway sees it. The path is as the server delivers it
// (the root as empty text); the client address is the peer's IP address.
struct SuiteRequest {
  std::string method;
  std::string path;
  std::string query_text;
  std::string body;
  std::string client_address;
};

// The gateway's answer. Not handled: the hotel routes go on.
struct SuiteReply {
  bool handled = false;
  std::string content_type = "application/json; charset=utf-8";
  std::string body;
  int status = 200;
};

struct AccessDecision {
  bool denied = false;
  std::string body;
  int status = 200;
};

class TZanoviBackupSchedulerThread;

// The software update state the information endpoint shows.
struct UpdateState {
  std::string status = "up_to_date";  // checking, offline, downloading, ready_to_restart
  std::string latest_version = kSuiteVersion;
  std::string release_notes;
  std::string staged_update_file;  // the swap script staged for the next restart
};

class TZanoviManager {
 public:
  // Creation order: identity, lock, machine id, LAN address, initial state,
  // folders, then the backup scheduler thread (unless start_scheduler is
  // false, for tests that drive the ticks themselves).
  TZanoviManager(std::string app_slug, std::string product_name, std::string base_folder,
                 uint16_t api_port, bool start_scheduler = true);
  // Stops the scheduler and waits for it (a tick in progress finishes first).
  ~TZanoviManager();
  TZanoviManager(const TZanoviManager&) = delete;
  TZanoviManager& operator=(const TZanoviManager&) = delete;

  // ---- Identity and folders (read without the lock) ----
  const std::string& AppSlug() const { return app_slug_; }
  const std::string& ProductName() const { return product_name_; }
  const std::string& BaseFolder() const { return base_folder_; }  // ends in "/"
  std::string DataFolder() const { return base_folder_ + "data/"; }
  std::string UpdatesFolder() const { return base_folder_ + "updates/"; }
  std::string BackupsFolder() const { return base_folder_ + "backups/"; }
  uint16_t ApiPort() const { return api_port_; }
  // The port the server actually bound (after any fallback); the creation
  // port until the server reports it. The phone link and calls to the local
  // API use it, so they never reach another copy of the program that holds
  // the creation port.
  uint16_t ServingPort() const {
    const uint16_t bound = serving_port_.load();
    return bound != 0 ? bound : api_port_;
  }
  void SetServingPort(uint16_t port) { serving_port_ = port; }
  const std::string& MachineId() const { return machine_id_; }
  const std::string& LanAddress() const { return lan_address_; }

  // The manager lock (see the class comment).
  std::mutex& Lock() const { return lock_; }

  // ---- JSON stores (files in the data folder) ----
  enum class StoreKind { kObject, kArray };
  // The parsed store; none when the file is missing, does not parse, or
  // holds another kind of value. Caller holds the lock.
  std::optional<Json> ReadJsonStore(const std::string& file_name, StoreKind kind) const;
  // Pretty-printed with two spaces, CR LF line ends, written to a temporary
  // file in the data folder, flushed and renamed over the store (mode 0600),
  // so a crash never leaves half a store. Creates the data folder. Throws
  // with the system's message when the file cannot be written. Caller holds
  // the lock.
  void WriteJsonStore(const std::string& file_name, const Json& document) const;

  // ---- Utilities ----
  // "ZNM-" + 12 upper-case hex digits of SHA-256("ZANOVI_HW|" + COMPUTERNAME
  // | HOSTNAME | USER | USERNAME | base folder). Where COMPUTERNAME or
  // USERNAME is unset the host name and the login name stand in for them.
  static std::string ComputeMachineId(const std::string& base_folder);
  // First private IPv4 address of the interfaces, else "127.0.0.1".
  static std::string DetectLanAddress();
  // ZANOVI_API_BASE (trimmed, one trailing / or \ removed) or the built-in base.
  static std::string ApiBaseUrl();
  // ZANOVI_MSPACE_URL, else the store's "mspaceEndpoint", else MSpace's
  // send-text endpoint; integrations may be null.
  static std::string MspaceSendUrl(const Json* integrations);
  // Refuses anything but http(s) links free of control bytes, quotes, "$"
  // and backquotes; hands the rest to the desktop's browser, not waited for.
  static bool OpenInBrowser(const std::string& url);

  // ---- Gateway and access gate ----
  SuiteReply HandleSuiteRequest(const SuiteRequest& request);
  AccessDecision CheckAccess(const SuiteRequest& request);

  // ---- Staff access ----
  Json DefaultAccessStore() const;
  Json LoadAccessStore() const;                   // caller holds the lock
  void SaveAccessStore(const Json& store) const;  // caller holds the lock
  std::string HashPin(const std::string& user_id, const std::string& pin) const;
  static void AddAuditEntry(Json& store, const std::string& actor, const std::string& event);
  static const Json* FindStaffUser(const Json& store, const std::string& key);
  static const Json* FindStaffRole(const Json& store, const std::string& role_id);
  // The active user signed in under the token, or null. Caller holds the lock.
  const Json* SessionUser(const Json& store, const std::string& token) const;
  static bool HasPermission(const Json& store, const Json* user, const std::string& flag);
  std::string AccessConfigJson(const Json& store, const std::string& token) const;
  // Enters a new token for the user in the session table. Caller holds the lock.
  std::string NewSessionToken(const Json& user);

  // The staff endpoints; each sets status (200 unless refused) and returns the body.
  std::string HandleAccessConfig(const std::string& token);
  std::string HandleStaffLogin(const Json& request, const std::string& client_address, int& status);
  std::string HandleStaffLogout(const Json& request);
  std::string HandleStaffSave(const Json& request, const std::string& client_address, int& status);
  std::string HandleStaffAudit(const Json& request);

  // ---- Information ----
  // GET /api/zanovi/info: identity, update state and the suite's stores.
  std::string BuildSuiteInfo();
  // POST /api/zanovi/open-url: {"url": ...} to the browser, or the 422 refusal.
  std::string HandleOpenUrl(const Json& request, int& status);

  // ---- Shared state of the features ----
  // The update state. Caller holds the lock.
  UpdateState& Update() { return update_; }
  // The following take the lock themselves.
  // JSON text of the last printer and modem scan.
  std::string HardwareSnapshot() const;
  void SetHardwareSnapshot(std::string snapshot);

  // ---- Background work ----
  // Starts a one-shot thread that runs RunBackgroundJob 1.2 s later.
  void StartBackgroundJob();
  // Single-flight: a run that finds another in progress returns at once.
  void RunBackgroundJob();
  // The backup schedule check, every 20 s on the scheduler thread.
  void BackupSchedulerTick();

  // Counters for tests of the worker threads.
  int BackgroundJobRuns() const { return background_job_runs_.load(); }
  int SchedulerTicks() const { return scheduler_ticks_.load(); }

 private:
  friend class TZanoviBackupSchedulerThread;


  std::string app_slug_;
  std::string product_name_;
  std::string base_folder_;
  uint16_t api_port_;
  std::atomic<uint16_t> serving_port_{0};
  mutable std::mutex lock_;
  std::string machine_id_;
  std::string lan_address_;

  // Guarded by lock_.
  UpdateState update_;
  std::string hardware_snapshot_ = R"({"printers":[],"modems":[]})";
  bool background_job_running_ = false;
  std::map<std::string, std::string> sessions_;  // token -> user id

  struct PinFailures {
    int count = 0;             // wrong PINs in a row
    int64_t locked_until = 0;  // steady ms
    int64_t lock_ms = 0;       // length of the last lock
  };
  std::map<std::string, PinFailures> pin_failures_;  // "address|user id"

  std::atomic<int> background_job_runs_{0};
  std::atomic<int> scheduler_ticks_{0};

  // One-shot background threads still running; joined at destruction.
  std::shared_ptr<struct BgThreads> bg_threads_;
  std::unique_ptr<TZanoviBackupSchedulerThread> scheduler_;
};

// Every 500 ms checks for a stop; every 20 s runs the backup check, every
// third time also the background job. Errors of the periodic work are
// swallowed so the schedule goes on.
class TZanoviBackupSchedulerThread {
 public:
  explicit TZanoviBackupSchedulerThread(TZanoviManager* manager);
  ~TZanoviBackupSchedulerThread();  // stops and joins
  void Stop();
  // What the loop does after each 500 ms sleep: counts the time and, every
  // 20 s, runs the periodic work. Public so tests drive the schedule without
  // waiting; the thread calls nothing else.
  void Step();

 private:
  void Execute();

  int elapsed_ms_ = 0;
  int ticks_ = 0;

  TZanoviManager* manager_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// The value of the first item of the raw query text whose name equals the
// given name ignoring case; values are not percent-decoded.
std::string SuiteQueryParam(const std::string& query_text, const std::string& name);

}  // namespace zanovi
