/*
 * Wraps the platform's whole-file read and atomic write so that neither throws: each failure
 * becomes a false result, and a failed write also gives its error text.
 */
#include "suite/backup/safe_files.h"

#include <filesystem>

#include "platform/files.h"

namespace zanovi {

namespace fs = std::filesystem;

bool ReadFileBytes(const std::string& path, std::string& bytes) {
  bytes.clear();
  std::error_code code;
  // A missing path or a folder fails before any read is tried.
  if (!fs::exists(path, code) || fs::is_directory(path, code)) return false;
  try {
    if (ReadWholeFile(path, bytes)) return true;
  } catch (...) {
  }
  // A failed or throwing read leaves bytes empty, never partly filled.
  bytes.clear();
  return false;
}

bool ReplaceFileBytes(const std::string& path, std::string_view bytes, std::string& error) {
  error.clear();
  const fs::path folder = fs::path(path).parent_path();
  if (!folder.empty()) {
    std::error_code code;
    if (!fs::is_directory(folder, code)) fs::create_directories(folder, code);
    if (!fs::is_directory(folder, code)) {
      error = "Could not create directory: " + folder.string();
      return false;
    }
  }
  try {
    WriteFileAtomically(path, bytes, 0600);
    return true;
  } catch (const std::exception& failure) {
    error = failure.what();
  } catch (...) {
    error = "Could not write " + path;
  }
  return false;
}

}  // namespace zanovi
