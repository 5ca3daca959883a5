// Zanovi Stay: opens the hotel database beside the executable, serves the API
// and the page, and shows the page (or serves headless) until stopped.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/api_thread.h"
#include "app/launcher.h"
#include "common/text.h"
#include "db/hotel_pms_db.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  using namespace zanovi;
  // Every thread created from here on leaves SIGINT/SIGTERM to the main thread,
  // which turns them into an orderly shutdown.
  BlockStopSignals();
  LimitMemoryArenas();

  std::vector<std::string> arguments(argv + 1, argv + argc);
  const std::string folder = ExecutableFolder();
  // Work from the executable folder, whatever folder the program was started in.
  std::error_code no_folder;
  if (std::filesystem::is_directory(folder, no_folder))
    std::filesystem::current_path(folder, no_folder);
  const std::string database_path = folder + "data/hotel_pms.sqlite3";

  // ZANOVI_PORT moves the first port tried (tests run several copies at once).
  int port = kApiPort;
  long long requested = 0;
  if (ParseInt(GetEnv("ZANOVI_PORT"), requested) && requested >= 1 && requested <= 65535)
    port = static_cast<int>(requested);

  std::unique_ptr<THotelPmsDB> store;
  try {
    store = std::make_unique<THotelPmsDB>(database_path);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Zanovi Stay cannot open its database %s: %s\n", database_path.c_str(),
                 error.what());
    return 1;
  }

  int exit_code = 0;
  {
    THotelPmsApiThread service(*store, folder, static_cast<uint16_t>(port));
    try {
      service.Start();
      SleepMs(80);
      const std::string url = LocalUrl(service.ApiPort());
      LaunchUserInterface(kApplicationTitle, url, kWindowWidth, kWindowHeight, arguments);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "Zanovi Stay stopped: %s\n", error.what());
      exit_code = 1;
    }
    service.StopServer();
    service.WaitFor();
  }
  store.reset();  // checkpoints the write-ahead log
  return exit_code;
}
