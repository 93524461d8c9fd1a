// PlatformRuntime: the command line, ExecFile, the title, the pointer's visibility, SystemProperty.
#include "platform/services.h"

#include "base/byte_text.h"
#include "os/files/interface.h"
#include "os/process/interface.h"
#include "os/window/interface.h"
#include "platform/platform_runtime.h"

namespace {

std::string add_trailing_separator(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

std::string os_name() {
  uint32_t major, minor;
  return os::windows_version(major, minor) ? windows_version_name(major, minor) : "";
}

std::string app_dir() {
  std::string exe = os::executable_path();
  const size_t slash = exe.rfind('/');
  if (slash != std::string::npos) exe.resize(slash);
  return add_trailing_separator(os::program_text(exe));
}

// No Windows and system directories exist here; they fail as their calls do.
std::string no_answer() { return {}; }

std::string cpu_name() { return "Intel"; }

std::string temp_dir() { return add_trailing_separator(os::program_text(os::temp_directory())); }

struct Property {
  const char* key;
  std::string (*answer)();
};

constexpr Property kProperties[] = {
    {"cpu", cpu_name},         {"os", os_name},          {"appdir", app_dir},
    {"windowsdir", no_answer}, {"systemdir", no_answer}, {"tempdir", temp_dir},
};

struct VersionName {
  uint32_t major, minor;
  const char* name;
};

// By major and minor version alone: Windows NT 4.0 reports 4.0 and is named as Windows 95.
constexpr VersionName kVersionNames[] = {
    {3, 51, "Windows NT 3.1"}, {4, 0, "Windows 95"},   {4, 10, "Windows 98"},
    {4, 90, "Windows ME"},     {5, 0, "Windows 2000"}, {5, 1, "Windows XP"},
};

}  // namespace

ShellCommand split_shell_command(std::string_view command) {
  const std::string_view text = trim_leading_blanks(command);
  std::string_view program = text, parameters;
  if (!text.empty() && text.front() == '"') {
    const size_t close = text.find('"', 1);
    // Without a closing quote the whole text, quote and all, stays the program's name.
    if (close != std::string_view::npos) {
      program = text.substr(1, close - 1);
      parameters = text.substr(close + 1);
    }
  } else if (const size_t blank = text.find(' '); blank != std::string_view::npos) {
    program = text.substr(0, blank);
    parameters = text.substr(blank + 1);
  }
  return {std::string(program), std::string(trim_blanks(parameters))};
}

const char* windows_version_name(uint32_t major, uint32_t minor) {
  for (const VersionName& v : kVersionNames)
    if (v.major == major && v.minor == minor) return v.name;
  return "";
}

std::string PlatformRuntime::commandLine() const { return commandText_; }

bool PlatformRuntime::execFile(std::string_view command) {
  if (command.empty()) return false;
  const ShellCommand split = split_shell_command(command);
  // In full screen this deactivates the runtime's window, as starting another program does.
  os::set_foreground_window(os::desktop_window());
  return os::shell_execute(split.program, split.parameters);
}

void PlatformRuntime::setTitle(std::string_view newTitle, std::string_view newClosePrompt) {
  title_ = newTitle;
  closePrompt_ = newClosePrompt;
  os::set_window_title(window_, title_.c_str());
}

void PlatformRuntime::setPointerVisible(bool visible) {
  const uint8_t flag = visible ? 1 : 0;
  if (flag == pointerVisible_) return;
  pointerVisible_ = flag;
  // In full screen and without a display the window procedure applies the flag.
  const int32_t displayMode = platformState.displayMode;
  if (displayMode == kScaledWindow || displayMode == kWindowed) os::set_no_cursor(!visible);
}

std::string PlatformRuntime::systemProperty(std::string_view key) {
  const std::string lower = lower_case(key);
  for (const Property& p : kProperties)
    if (lower == p.key) return p.answer();
  return {};
}
