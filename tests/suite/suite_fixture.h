// A suite manager over a fresh temp executable folder, with the clock pinned
// to 2025-03-14 09:05:07 and no scheduler thread.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "suite/zanovi_manager.h"
#include "support/temp_dir.h"

namespace zanovi::testing {

class SuiteFixture : public ::testing::Test {
 protected:
  // A file of the data folder.
  std::filesystem::path DataFile(const std::string& name) const { return dir_ / "data" / name; }

  // Installed before the manager is built, removed after it is gone.
  struct InstalledClock {
    explicit InstalledClock(Clock* clock) { SetCurrentClock(clock); }
    ~InstalledClock() { SetCurrentClock(nullptr); }
  };

  FakeClock clock_;
  InstalledClock installed_clock_{&clock_};
  TempDir dir_;
  TZanoviManager manager_{"zanovi-hotel-pms", "Zanovi Stay: Hotel & Lodge", dir_.folder(), 19023,
                          /*start_scheduler=*/false};
};

}  // namespace zanovi::testing
