#pragma once
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

// A program (a shell script, run without any shell of ours) that writes the arguments it got,
// each as "[argument]" on a line, to a file named after itself with ".args" added.
inline constexpr const char* kArgumentRecorder =
    "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$0.tmp\"\n"
    "mv \"$0.tmp\" \"$0.args\"\n";

// What the recorder at `program` wrote once it has run (it runs on its own, so this waits, for
// a minute at most: a hang); the record is removed for the next run.
inline std::string recorded_arguments(const std::filesystem::path& program) {
  std::filesystem::path out = program;
  out += ".args";
  for (int i = 0; i < 6000 && !std::filesystem::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::stringstream text;
  text << std::ifstream(out).rdbuf();
  std::filesystem::remove(out);
  return text.str();
}
