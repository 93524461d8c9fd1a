/*
 * Runs a compiled module against a list of command cases. The program pulls each case through
 * next_case and passes each result to one of the take_ routines. Those routines record the result
 * and the generator's state into the CommandRun that current points at. run_cases sets pending and
 * current for a single run and resets current afterwards, so only one run can be in progress.
 */
#include "command_run.h"

#include <gtest/gtest.h>

#include "core/kv_str.h"
#include "core/random_generator.h"
#include "support/test_host.h"

namespace {

std::span<const CommandCase> pending;
CommandRun* current;

int32_t next_case(CommandCase* c) {
  current->liveCells.push_back(live_string_count());
  if (pending.empty()) return 0;
  *c = pending.front();
  pending = pending.subspan(1);
  return 1;
}

void take_string(kvStr* result, kvStr* argument) {
  Outcome o;
  o.text = *result;
  // Compares pointers, not text, to see whether the command handed back its argument cell.
  o.sameCell = result == argument;
  o.randomState = math_random_state();
  // Released after copying, so the result is not counted among the live cells recorded at the next
  // request.
  _kvStrRelease(result);
  current->outcomes.push_back(o);
}

void take_int(int32_t result) {
  Outcome o;
  o.text = std::to_string(result);
  o.randomState = math_random_state();
  current->outcomes.push_back(o);
}

void take_float(float result) {
  Outcome o;
  o.real = result;
  o.randomState = math_random_state();
  current->outcomes.push_back(o);
}

}  // namespace

CommandRun run_cases(const char* name, std::span<const CommandCase> cases) {
  CommandRun run;
  current = &run;
  pending = cases;
  TestHost host;
  host.add_routine<next_case>("_ftestnextcase");
  host.add_routine<take_string>("_fteststring");
  host.add_routine<take_int>("_ftestint");
  host.add_routine<take_float>("_ftestfloat");
  const LinkedProgram program =
      host.link(read_file(std::filesystem::path(CORE_PROGRAM_DIR) / (std::string(name) + ".kvm")));
  host.execute(program);
  run.debuggerCalls = host.debugger.calls;
  current = nullptr;
  return run;
}
