// Inputs the fuzz targets (tests/fuzz) found, kept as tests of the suite.
#include <gtest/gtest.h>

#include <string>

#include "common/json.h"
#include "suite/backup/archive_crypto.h"
#include "suite/backup/backup_container.h"
#include "suite/backup/backup_run.h"
#include "suite/suite_fixture.h"
#include "support/temp_dir.h"

namespace zanovi {
namespace {

constexpr char kPassword[] = "river-lodge-2025";

class FuzzRegressionTest : public testing::SuiteFixture {
 protected:
  // Restores an archive given as its exact text (not as a program would write it).
  Json Restore(const std::string& archive_text, int& status) {
    Json request = Json::object();
    request["passphrase"] = kPassword;
    request["dataBase64"] = Base64EncodeBytes(EncryptBackupText(archive_text, kPassword));
    return Json::parse(RestoreBackup(manager_, request, status));
  }
};

// An escaped data text that reads as U+0001 and digits is that text, not a
// stand-in for another entry's data: "b.json" decodes to nothing, and does
// not receive the bytes of "a.json" or of "c.json".
TEST_F(FuzzRegressionTest, EscapedDataTextIsNotTakenForAnotherEntrysData) {
  const std::string archive =
      R"({"magic":"ZANOVI_BACKUP_ARCHIVE_V1","files":[)"
      R"({"name":"a.json","dataBase64":"e30="},)"
      R"({"name":"b.json","dataBase64":"\u00010"},)"
      R"({"name":"c.json","dataBase64":"eyJ4IjoxfQ=="}]})";
  int status = 0;
  const Json reply = Restore(archive, status);
  ASSERT_EQ(status, 200) << reply.dump();
  EXPECT_EQ(reply["restoredFiles"], 3);
  EXPECT_EQ(testing::ReadFile(DataFile("a.json")), "{}");
  EXPECT_EQ(testing::ReadFile(DataFile("b.json")), "");
  EXPECT_EQ(testing::ReadFile(DataFile("c.json")), R"({"x":1})");
}

}  // namespace
}  // namespace zanovi
