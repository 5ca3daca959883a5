/*
 * Runs the suite manager's setup, JSON store files, utilities and two kinds of worker threads. The
 * constructor normalizes the base folder, derives the machine id from it, creates the data,
 * updates and backups folders, and starts the scheduler thread last. StartBackgroundJob spawns
 * one-shot threads that wait 1.2 s on a shared condition and then call RunBackgroundJob. The
 * scheduler thread also calls RunBackgroundJob directly, every third 20 s tick, and a flag under
 * lock_ lets only one run go at a time. The destructor stops the scheduler first, then wakes and
 * joins every one-shot thread.
 */
#include "suite/zanovi_manager.h"

#include <chrono>
#include <filesystem>

#include "common/crypto.h"
#include "common/text.h"
#include "platform/files.h"
#include "platform/network.h"
#include "platform/system.h"
#include "suite/backup/backup_config.h"
#include "suite/service_urls.h"
#include "suite/suite_routes.h"

namespace zanovi {

namespace {

// A tick is 20000 / 500 = 40 steps, so the backup check runs every 20 s and the background job
// every third tick, that is every 60 s.
constexpr int kSchedulerStepMs = 500;
constexpr int kSchedulerTickMs = 20000;
constexpr int kTicksPerBackgroundJob = 3;
constexpr int kBackgroundJobDelayMs = 1200;

// The trimmed value with one trailing slash or backslash removed; empty when blank.
std::string BaseFromSetting(const std::string& value) {
  std::string base = Trim(value);
  // Only one separator goes: "abc//" becomes "abc/", and " abc/ " becomes "abc".
  if (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  return base;
}

}  // namespace

// One-shot background threads: each sleeps, then runs the job once. The
// manager waits for them at destruction (a sleeping one is woken and skips
// its run), so none outlives the manager it holds.
struct BgThreads {
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  struct Entry {
    std::thread thread;
    // Shared with the thread, which sets it as its lambda returns, so JoinFinished can pick out
    // ended threads without blocking on the running ones.
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Entry> threads;

  // Joins the threads whose run has ended. Caller holds mutex.
  void JoinFinished() {
    for (auto it = threads.begin(); it != threads.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = threads.erase(it);
      } else {
        ++it;
      }
    }
  }
};

TZanoviManager::TZanoviManager(std::string app_slug, std::string product_name,
                               std::string base_folder, uint16_t api_port, bool start_scheduler)
    : app_slug_(LowerAscii(Trim(app_slug))),
      product_name_(Trim(product_name)),
      base_folder_(std::move(base_folder)),
      api_port_(api_port),
      bg_threads_(std::make_shared<BgThreads>()) {
  // Appends '/' unless the folder already ends in a separator, so the folder getters can append
  // names directly: "/srv/hotel" becomes "/srv/hotel/".
  if (base_folder_.empty() || (base_folder_.back() != '/' && base_folder_.back() != '\\'))
    base_folder_ += '/';
  // Uses the normalized folder, so one folder given with or without its trailing separator yields
  // the same id.
  machine_id_ = ComputeMachineId(base_folder_);
  lan_address_ = DetectLanAddress();
  std::error_code ignored;  // a folder that cannot be made fails later, in its feature
  std::filesystem::create_directories(DataFolder(), ignored);
  std::filesystem::create_directories(UpdatesFolder(), ignored);
  std::filesystem::create_directories(BackupsFolder(), ignored);
  if (start_scheduler) scheduler_ = std::make_unique<TZanoviBackupSchedulerThread>(this);
}

TZanoviManager::~TZanoviManager() {
  // Joins the scheduler first, so no tick calls RunBackgroundJob while the one-shot threads are
  // being stopped.
  scheduler_.reset();
  std::vector<BgThreads::Entry> threads;
  {
    std::lock_guard<std::mutex> guard(bg_threads_->mutex);
    bg_threads_->stopping = true;
    // The list is swapped out under the mutex and joined outside it: a waking thread must
    // reacquire this mutex to see stopping, so joining while holding it would deadlock.
    threads.swap(bg_threads_->threads);
  }
  // Sleeping threads see stopping and skip their run; a thread already inside RunBackgroundJob
  // finishes it before its join returns.
  bg_threads_->wake.notify_all();
  for (BgThreads::Entry& entry : threads)
    if (entry.thread.joinable()) entry.thread.join();
}

// ---- JSON stores ----

std::optional<Json> TZanoviManager::ReadJsonStore(const std::string& file_name,
                                                  StoreKind kind) const {
  std::string text;
  if (!ReadWholeFile(DataFolder() + file_name, text)) return std::nullopt;
  // With exceptions off, bad text yields a discarded value instead of throwing, so a damaged store
  // reads as absent.
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  if (kind == StoreKind::kObject && !parsed.is_object()) return std::nullopt;
  if (kind == StoreKind::kArray && !parsed.is_array()) return std::nullopt;
  return parsed;
}

void TZanoviManager::WriteJsonStore(const std::string& file_name, const Json& document) const {
  // CR LF line ends, so a store file moves between installations unchanged.
  std::string text = ReplaceAll(DumpJsonPretty(document), "\n", "\r\n");
  text += "\r\n";
  WriteFileAtomically(DataFolder() + file_name, text, 0600);
}

// ---- Utilities ----

std::string TZanoviManager::ComputeMachineId(const std::string& base_folder) {
  std::string computer = GetEnv("COMPUTERNAME");
  if (computer.empty()) computer = HostName();
  std::string user_name = GetEnv("USERNAME");
  if (user_name.empty()) user_name = LoginName();
  const std::string identity = computer + "|" + GetEnv("HOSTNAME") + "|" + GetEnv("USER") + "|" +
                               user_name + "|" + base_folder;
  const std::string digest = Sha256Hex("ZANOVI_HW|" + identity);
  return "ZNM-" + UpperAscii(digest.substr(0, 12));
}

std::string TZanoviManager::DetectLanAddress() { return FirstPrivateIPv4(); }

std::string TZanoviManager::ApiBaseUrl() { return ServiceBaseUrl(OutsideService::kVendorCloud); }

std::string TZanoviManager::MspaceSendUrl(const Json* integrations) {
  std::string url = BaseFromSetting(GetEnv("ZANOVI_MSPACE_URL"));
  // The environment value is used as given, without the send-text path that the built-in default
  // gets.
  if (!url.empty()) return url;
  if (integrations != nullptr && integrations->is_object()) {
    const auto endpoint = integrations->find("mspaceEndpoint");
    if (endpoint != integrations->end() && endpoint->is_string()) {
      url = BaseFromSetting(endpoint->get<std::string>());
      if (!url.empty()) return url;
    }
  }
  return ServiceBaseUrl(OutsideService::kMspace) + "/smsapi/v2/sendtext";
}

bool TZanoviManager::OpenInBrowser(const std::string& url) {
  const std::string link = Trim(url);
  const std::string lower = LowerAscii(link);
  if (!StartsWith(lower, "https://") && !StartsWith(lower, "http://")) return false;
  for (char c : link) {
    const auto byte = static_cast<unsigned char>(c);
    // Rejects control bytes, tab and newline included, and characters that quote or expand in a
    // shell.
    if (byte < 32 || c == '"' || c == '$' || c == '\'' || c == '`') return false;
  }
  return OpenUrlInBrowser(link);
}

// ---- Shared state ----

std::string TZanoviManager::HardwareSnapshot() const {
  std::lock_guard<std::mutex> guard(lock_);
  return hardware_snapshot_;
}

void TZanoviManager::SetHardwareSnapshot(std::string snapshot) {
  std::lock_guard<std::mutex> guard(lock_);
  hardware_snapshot_ = std::move(snapshot);
}

// ---- Background work ----

void TZanoviManager::StartBackgroundJob() {
  std::shared_ptr<BgThreads> threads = bg_threads_;
  std::lock_guard<std::mutex> guard(threads->mutex);
  if (threads->stopping) return;
  // Reaps ended threads here, so the list does not grow by one entry per call.
  threads->JoinFinished();
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([this, threads, done] {
    struct MarkDone {
      std::atomic<bool>& done;
      ~MarkDone() { done = true; }
    } mark{*done};
    {
      std::unique_lock<std::mutex> wait_lock(threads->mutex);
      // True only when stopping was seen; after the 1.2 s timeout the job runs. The block releases
      // the mutex first, so the job blocks neither new starts nor the destructor.
      if (threads->wake.wait_for(wait_lock, std::chrono::milliseconds(kBackgroundJobDelayMs),
                                 [&] { return threads->stopping; }))
        return;
    }
    try {
      RunBackgroundJob();
    } catch (...) {
      // An error in the background job ends the one-shot quietly.
    }
  });
  // Still under the mutex taken above: the new thread cannot begin its wait until its entry is in
  // the list, so the destructor always joins it.
  threads->threads.push_back({std::move(thread), std::move(done)});
}

void TZanoviManager::RunBackgroundJob() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (background_job_running_) return;
    background_job_running_ = true;
  }
  // Clears the flag on every exit, including an exception from the ticket upload or the cloud
  // sync, which propagates to the caller.
  struct ClearFlag {
    TZanoviManager* manager;
    ~ClearFlag() {
      std::lock_guard<std::mutex> guard(manager->lock_);
      manager->background_job_running_ = false;
    }
  } clear{this};
  background_job_runs_++;
  UploadPendingTickets(*this);
  RunBackgroundCloudSync(*this);
  try {
    // An update check error stops here and puts the update status back to "up_to_date" under the
    // lock.
    RunUpdateCheck(*this);
  } catch (...) {
    std::lock_guard<std::mutex> guard(lock_);
    update_.status = "up_to_date";
  }
}

void TZanoviManager::BackupSchedulerTick() { BackupScheduleCheck(*this); }

// ---- Backup scheduler thread ----

TZanoviBackupSchedulerThread::TZanoviBackupSchedulerThread(TZanoviManager* manager)
    : manager_(manager), thread_([this] { Execute(); }) {}

TZanoviBackupSchedulerThread::~TZanoviBackupSchedulerThread() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

void TZanoviBackupSchedulerThread::Stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
}

void TZanoviBackupSchedulerThread::Execute() {
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(mutex_);
      // Returns at once after Stop; otherwise Step runs outside the mutex, so Stop never waits for
      // a tick.
      if (wake_.wait_for(guard, std::chrono::milliseconds(kSchedulerStepMs),
                         [this] { return stop_; }))
        return;
    }
    Step();
  }
}

void TZanoviBackupSchedulerThread::Step() {
  elapsed_ms_ += kSchedulerStepMs;
  if (elapsed_ms_ < kSchedulerTickMs) return;
  elapsed_ms_ = 0;
  ++ticks_;
  if (manager_ == nullptr) return;
  manager_->scheduler_ticks_++;
  try {
    manager_->BackupSchedulerTick();
    // When the backup check throws, this test is skipped and ticks_ stays at 3; the next tick
    // makes it 4, which still meets the threshold and runs the job.
    if (ticks_ >= kTicksPerBackgroundJob) {
      ticks_ = 0;
      manager_->RunBackgroundJob();
    }
  } catch (...) {
    // The schedule goes on whatever one run raised.
  }
}

}  // namespace zanovi
