#include "host/start_routine.h"

#include <cstdlib>

#include "host/linker.h"
#include "host/runtime.h"
#include "os/process.h"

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

std::string rebuild_command_line(int argc, char** argv) {
  std::string line;
  if (argc > 0) {
    const std::string name = argv[0];
    line = name.find(' ') != std::string::npos ? '"' + name + '"' : name;
  }
  for (int i = 1; i < argc; ++i) {
    line += ' ';
    line += argv[i];
  }
  return line;
}

void set_process_command_line(std::string line) { processCommandLine = std::move(line); }

extern "C" void kvWinMain() {
  // The run-time support of the process (heap, static objects) is already up: the C library's
  // start code ran before main handed over.
  Runtime* runtime = runtimeGetRuntime();
  runtime->startup(os::main_module());
  link_embedded_module();
  const std::string arguments(split_command_line(processCommandLine));
  runtime->execute(embedded_program_entry(), arguments.c_str(), nullptr);
  runtime->shutdown();
  // Static destructors and exit-time functions run here.
  std::exit(0);
}
