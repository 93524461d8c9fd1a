#pragma once
// What SDL's disk driver writes (16-bit stereo frames at 44100 Hz), and the waits and settings
// of tests that listen to it.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Sets an environment variable for its scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (saved_)
      setenv(name_, saved_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// Points SDL's disk driver at a file of its own for its scope (set before the device opens).
class DiskOutput {
 public:
  explicit DiskOutput(std::filesystem::path file)
      : file_(std::move(file)), env_("SDL_DISKAUDIOFILE", file_.c_str()) {}
  DiskOutput(const DiskOutput&) = delete;
  DiskOutput& operator=(const DiskOutput&) = delete;

  // Interleaved left, right samples written so far.
  std::vector<int16_t> samples() const {
    std::ifstream in(file_, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
  }

 private:
  std::filesystem::path file_;
  ScopedEnv env_;
};

// Frames from the first to the last one that is not silent; 0 when all are.
inline size_t audible_span(const std::vector<int16_t>& stereo, int threshold = 0) {
  size_t first = SIZE_MAX, last = 0;
  for (size_t f = 0; f < stereo.size() / 2; ++f)
    if (std::abs(stereo[2 * f]) > threshold || std::abs(stereo[2 * f + 1]) > threshold) {
      if (first == SIZE_MAX) first = f;
      last = f;
    }
  return first == SIZE_MAX ? 0 : last - first + 1;
}

// Whether the output holds the end of what was heard: a silent frame after the last audible
// one (the driver writes whole buffers, so the rest of the last one is silence).
inline bool heard_to_the_end(const std::vector<int16_t>& stereo) {
  const size_t last = stereo.size() / 2 * 2;  // a write in progress may end inside a frame
  return audible_span(stereo) > 0 && stereo[last - 2] == 0 && stereo[last - 1] == 0;
}

// Polls until `done` holds or the time runs out; whether it held. The default limit is one
// that only a hang reaches: the disk driver plays in real time, however busy the machine.
inline bool wait_until(const std::function<bool()>& done, int milliseconds = 60000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
