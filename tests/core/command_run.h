#pragma once
// Runs a command-calling program through the test host: the program asks for one case at a
// time and hands each result back.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "programs/command_cases.h"

struct Outcome {
  std::string text;         // a string result's bytes, or an int result in decimal
  float real = 0;           // a float result
  bool sameCell = false;    // the string result is the cell that came in as the first argument
  int32_t randomState = 0;  // the generator's state after the call
};

struct CommandRun {
  std::vector<Outcome> outcomes;  // one per case that returned
  // Cells alive when the program asked for each case, and when it asked past the last one:
  // every result was released by then, so anything else is a cell the command kept.
  std::vector<int32_t> liveCells;
  std::vector<std::string> debuggerCalls;
};

// Links the module `name` (built into CORE_PROGRAM_DIR) afresh and runs it once on `cases`.
CommandRun run_cases(const char* name, std::span<const CommandCase> cases);
