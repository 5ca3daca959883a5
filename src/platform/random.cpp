/*
 * Routes every random draw through one process-wide source. The source is the OpenSSL-backed OS
 * source unless a test has installed another through an atomic pointer. Both byte strings and
 * bounded integers read whichever source is current at the time of the call.
 */
#include "platform/random.h"

#include <openssl/rand.h>

#include <atomic>
#include <limits>
#include <stdexcept>

namespace zanovi {

namespace {
OsRandomSource g_os_source;
// Null selects the OS source. The pointer is borrowed, so an installed source must outlive every
// draw made through it.
std::atomic<RandomSource*> g_current{nullptr};
}  // namespace

void OsRandomSource::Fill(void* buffer, size_t size) {
  if (size == 0) return;
  if (RAND_bytes(static_cast<unsigned char*>(buffer), static_cast<int>(size)) != 1)
    throw std::runtime_error("The system's random source failed.");
}

void SequenceRandomSource::Fill(void* buffer, size_t size) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  // next_ carries over between calls and wraps from 255 back to 0.
  for (size_t i = 0; i < size; ++i) bytes[i] = next_++;
}

RandomSource& CurrentRandom() {
  RandomSource* source = g_current.load();
  return source != nullptr ? *source : g_os_source;
}

void SetCurrentRandom(RandomSource* source) { g_current = source; }

std::string RandomBytes(size_t size) {
  std::string bytes(size, '\0');
  CurrentRandom().Fill(bytes.data(), size);
  return bytes;
}

uint32_t RandomBelow(uint32_t bound) {
  if (bound == 0) throw std::invalid_argument("RandomBelow needs a bound above 0.");
  // Rejection sampling keeps the draw uniform.
  const uint32_t limit =
      std::numeric_limits<uint32_t>::max() - std::numeric_limits<uint32_t>::max() % bound;
  // Example: bound 10 gives limit 4294967290 (4294967295 minus 5). The accepted values
  // 0..4294967289 fall evenly on the ten residues.
  for (;;) {
    uint32_t value = 0;
    CurrentRandom().Fill(&value, sizeof value);
    if (value < limit) return value % bound;
  }
}

}  // namespace zanovi
