// A suite manager whose vendor cloud service is a loopback fake, for the
// tickets, error reports and updates.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "common/json.h"
#include "fakes/fake_service.h"
#include "suite/suite_fixture.h"
#include "support/temp_dir.h"

namespace zanovi::testing {

class SupportFixture : public SuiteFixture {
 protected:
  SupportFixture() { PointVendorAt(vendor_.BaseUrl()); }
  ~SupportFixture() override {
    if (old_base_)
      ::setenv("ZANOVI_API_BASE", old_base_->c_str(), 1);
    else
      ::unsetenv("ZANOVI_API_BASE");
  }

  void PointVendorAt(const std::string& base) { ::setenv("ZANOVI_API_BASE", base.c_str(), 1); }
  // A port nothing listens on: every call to it fails to connect.
  void VendorDown() { PointVendorAt("http://127.0.0.1:" + std::to_string(FreePort())); }

  // The parsed store, or null when the file is missing or does not parse.
  Json Store(const std::string& name) const {
    std::error_code error;
    if (!std::filesystem::exists(DataFile(name), error)) return nullptr;
    return Json::parse(ReadFile(DataFile(name)), nullptr, /*allow_exceptions=*/false);
  }

 private:
  static std::optional<std::string> OldBase() {
    const char* old = ::getenv("ZANOVI_API_BASE");
    return old ? std::optional<std::string>(old) : std::nullopt;
  }
  std::optional<std::string> old_base_ = OldBase();

 protected:
  FakeService vendor_;
};

}  // namespace zanovi::testing
