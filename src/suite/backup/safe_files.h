// Whole-file reads and crash-safe replacement of files, for backups and
// restores. Neither operation throws.
#pragma once

#include <string>
#include <string_view>

namespace zanovi {

// The whole file; false and no bytes when it does not exist, is a folder or
// cannot be read. Other processes may keep reading and writing it meanwhile.
bool ReadFileBytes(const std::string& path, std::string& bytes);

// Replaces the file with the bytes: creates the folder (and its parents) when
// missing, writes a temporary file in the same folder, flushes it to disk,
// renames it over the target in one step and flushes the folder, so the
// target is at every moment either the old file or the new one, never
// missing or half written. The file is readable and writable by its owner
// only (backups and stores hold the hotel's data and secrets).
// On failure: false and `error` holds "Could not create directory: " and the
// folder when the folder cannot be created, else the system's message; the
// target is then unchanged.
bool ReplaceFileBytes(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace zanovi
