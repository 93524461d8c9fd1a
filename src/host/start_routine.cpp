#include "host/start_routine.h"

#include <cstdlib>

#include "host/linker.h"
#include "host/runtime.h"
#include "os/process/interface.h"

namespace {
std::string processCommandLine;
}

std::string_view split_command_line(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  line.remove_prefix(i);
  if (!line.empty() && line[0] == '"') {
    const size_t close = line.find('"', 1);
    return close == std::string_view::npos ? std::string_view{} : line.substr(close + 1);
  }
  const size_t blank = line.find(' ');
  return blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);
}

std::string quote_argument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
    return std::string(argument);
  // Backslashes are plain unless a quote follows them: before an inner quote and before the
  // closing one each is doubled.
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

std::string rebuild_command_line(int argc, char** argv) {
  std::string line;
  if (argc > 0) {
    // The start routine cuts the name at its closing quote: it is quoted only when it holds a
    // blank, and never escaped.
    const std::string name = os::program_text(argv[0]);
    line = name.find(' ') != std::string::npos ? '"' + name + '"' : name;
  }
  for (int i = 1; i < argc; ++i) {
    line += ' ';
    line += quote_argument(os::program_text(argv[i]));
  }
  return line;
}

void set_process_command_line(std::string line) { processCommandLine = std::move(line); }

extern "C" void kvWinMain() {
  // The run-time support of the process (heap, static objects) is already up: the C library's
  // start code ran before main handed over. No thread runs yet: the stop signals are blocked
  // before any starts (the first starts once the display has), and only our own watcher takes
  // them.
  os::prepare_stop_signals();
  os::watch_stop_signals([] { runtimeGetRuntime()->asyncEnd(); });
  Runtime* runtime = runtimeGetRuntime();
  runtime->startup(os::main_module());
  link_embedded_module();
  const std::string arguments(split_command_line(processCommandLine));
  runtime->execute(embedded_program_entry(), arguments.c_str(), nullptr);
  runtime->shutdown();
  os::end_by_stop_signal();
  // Static destructors and exit-time functions run here.
  std::exit(runtime_start_failed() || os::display_lost() ? 1 : 0);
}
