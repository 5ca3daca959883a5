// Helpers shared by the fuzz targets: a private scratch folder, a process
// set-up that keeps every target on this machine, the input split into
// fields, and a check that stops the run with a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zanovi::fuzzing {

// Once per process: pins the clock (2025-03-14 09:05:07) and the random
// source (a fixed sequence, so a crash replays), removes every desktop
// session variable (no notify-send, no browser), sends every outbound web
// call through a closed loopback proxy unless a target points the service
// at its own loopback fake, and points the vendor cloud at a closed port.
void PrepareProcess();

// A folder of its own for this process, below $TMPDIR (scripts/run-fuzz
// sets it to a scratch folder it removes afterwards); ends with "/".
// Created on the first call.
const std::string& ScratchFolder();

// Removes a folder's content and creates it again empty.
void ResetFolder(const std::string& folder);
void WriteBytes(const std::string& path, std::string_view bytes);

// The fields of an input: the text between separator lines "\n==\n". At
// most max_fields; the last holds the rest.
std::vector<std::string_view> SplitFields(const uint8_t* data, size_t size, size_t max_fields);

// Prints the message and aborts: libFuzzer keeps the input as a crash.
[[noreturn]] void Fail(const std::string& message);
inline void Check(bool condition, const std::string& message) {
  if (!condition) Fail(message);
}

}  // namespace zanovi::fuzzing
