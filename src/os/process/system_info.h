#pragma once
#include <cstdint>
#include <string>

// What the runtime tells a program about the system it runs on.
namespace os {

// The running executable's own file, "" when it cannot be told.
std::string executable_path();
// The directory for temporary files (TMPDIR, else /tmp), without a trailing separator unless
// it is the root.
std::string temp_directory();
// The Windows version the system reports; false where there is none, as here.
[[nodiscard]] bool windows_version(uint32_t& major, uint32_t& minor);

}  // namespace os
