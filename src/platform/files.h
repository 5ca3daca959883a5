// File operations that must survive a crash or a power cut.
#pragma once

#include <string>
#include <string_view>

namespace zanovi {

// Writes the bytes to a temporary file in the target's folder, flushes it to
// disk, renames it over the target (one atomic step) and flushes the folder.
// The file gets the given mode (0600 for files holding secrets). Creates the
// folder when missing. Throws with the system's message on failure; the
// target is then unchanged and no temporary file is left.
void WriteFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0600);

// The whole file as bytes; false when it does not exist or cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// The file's permission bits (for tests and checks); -1 when missing.
int FileMode(const std::string& path);

}  // namespace zanovi
