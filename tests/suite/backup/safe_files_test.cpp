// Whole-file reads and crash-safe replacement.
#include "suite/backup/safe_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace zanovi {
namespace {

namespace fs = std::filesystem;

// The folders up to the target do not exist yet, so the first write must create them. Success
// clears the stale error text, and the second write replaces the first contents rather than adding
// to them.
TEST(SafeFilesTest, ReplacesOwnerOnlyCreatingFoldersAndLeavingNoTemporaryFile) {
  testing::TempDir folder;
  const std::string target = (folder / "backups" / "shared" / "a.znvbkp").string();
  const std::string binary("ZNV\0\r\n\xff", 7);
  std::string error = "stale";
  ASSERT_TRUE(ReplaceFileBytes(target, binary, error)) << error;
  EXPECT_EQ(error, "");
  ASSERT_TRUE(ReplaceFileBytes(target, "second", error)) << error;

  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(target, bytes));
  EXPECT_EQ(bytes, "second");
  // After being replaced, the file is still readable and writable by its owner only.
  EXPECT_EQ(FileMode(target), 0600);
  // Counting the regular files in the target's folder shows that no temporary file from either
  // replacement is left beside the target.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder / "backups" / "shared"))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 1);

  // An empty payload counts as a valid replacement, not as a failure.
  ASSERT_TRUE(ReplaceFileBytes(target, "", error));
  ASSERT_TRUE(ReadFileBytes(target, bytes));
  EXPECT_EQ(bytes, "");
}

TEST(SafeFilesTest, ReportsAFolderThatCannotBeCreatedAndKeepsTheOldFileOnFailure) {
  testing::TempDir folder;
  testing::WriteFile(folder / "plain-file", "x");
  // A path below an ordinary file cannot become a folder, so folder creation fails and the message
  // names the deepest folder asked for, not the file's name.
  const std::string blocked = (folder / "plain-file" / "sub").string();
  std::string error;
  EXPECT_FALSE(ReplaceFileBytes(blocked + "/a.znvbkp", "data", error));
  EXPECT_EQ(error, "Could not create directory: " + blocked);

  // A folder where the file should go: the rename fails, nothing is lost.
  fs::create_directories(folder / "taken" / "inside");
  // The target path is an existing folder. The replacement fails with a non-empty error, and the
  // folder and its contents stay in place.
  EXPECT_FALSE(ReplaceFileBytes((folder / "taken").string(), "data", error));
  EXPECT_NE(error, "");
  EXPECT_TRUE(fs::is_directory(folder / "taken" / "inside"));
}

TEST(SafeFilesTest, ReadGivesNothingForMissingFilesAndFolders) {
  testing::TempDir folder;
  std::string bytes = "left over";
  // A failed read empties the output instead of leaving earlier contents in it. A folder is
  // treated like a missing file.
  EXPECT_FALSE(ReadFileBytes((folder / "missing").string(), bytes));
  EXPECT_EQ(bytes, "");
  bytes = "left over";
  EXPECT_FALSE(ReadFileBytes(folder.path().string(), bytes));
  EXPECT_EQ(bytes, "");
}

}  // namespace
}  // namespace zanovi
