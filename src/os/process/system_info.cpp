/*
 * Answers about the host from Linux sources: the /proc/self/exe link, the TMPDIR variable, and no
 * Windows version at all.
 */
#include "os/process/system_info.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace os {

std::string executable_path() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  // A result that fills the whole buffer may have been cut short, so it counts as unknown, as does
  // a failed read.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

std::string temp_directory() {
  const char* env = std::getenv("TMPDIR");
  std::string dir = env && *env ? env : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

bool windows_version(uint32_t&, uint32_t&) { return false; }

}  // namespace os
