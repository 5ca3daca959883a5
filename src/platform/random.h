// The program's one source of randomness: the OS random source (OpenSSL's
// RAND_bytes) in production; tests install a fixed sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zanovi {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Fills the buffer; throws when the source fails.
  virtual void Fill(void* buffer, size_t size) = 0;
};

class OsRandomSource final : public RandomSource {
 public:
  void Fill(void* buffer, size_t size) override;
};

// Repeats the bytes 0, 1, 2, ... from a start value; for tests only.
class SequenceRandomSource final : public RandomSource {
 public:
  explicit SequenceRandomSource(uint8_t start = 0) : next_(start) {}
  void Fill(void* buffer, size_t size) override;

 private:
  uint8_t next_;
};

RandomSource& CurrentRandom();
void SetCurrentRandom(RandomSource* source);  // nullptr restores the OS source

// Convenience: size random bytes as a string.
std::string RandomBytes(size_t size);
// A uniformly drawn integer in [0, bound), bound > 0.
uint32_t RandomBelow(uint32_t bound);

}  // namespace zanovi
