/*
 * Wires C test programs to a TestHost. ProgramCases publishes its case number as the data symbol
 * `__testCase` and a live-string counter as a routine, then links and runs modules read from its
 * program directory. ProgramNotes points a file-wide pointer at itself so that the routines
 * `_ftestarg` and `_ftestnote` can reach its `args` and `trail`. The free helpers build or check
 * the calls expected at the end of a run.
 */
#include "support/program_cases.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>

#include "core/kv_str.h"

namespace {

int32_t live_strings() { return live_string_count(); }

// Set by the ProgramNotes constructor and cleared by its destructor. Both routines below read
// through it, so a program that calls them needs a live ProgramNotes.
ProgramNotes* notes;

// Index 0 gives the first of `args`; `at` throws for an index outside them, a negative one
// included once it is cast to size_t.
kvStr* test_arg(int32_t index) { return new kvStr(notes->args.at(static_cast<size_t>(index))); }
void test_note(kvStr* text) {
  notes->trail->push_back("note: " + *text);
  // The routine takes the string it is given and deletes it once its text is copied into the
  // trail.
  delete text;
}

}  // namespace

ProgramCases::ProgramCases(TestHost& host, std::filesystem::path programs)
    : host_(host), programs_(std::move(programs)) {
  host_.add_data("__testCase", &testCase_);
  host_.add_routine<live_strings>("_ftestlivestrings");
}

LinkedProgram ProgramCases::link(const std::string& module, int32_t which) {
  // Stored before linking, so a run reads this case through `__testCase`, whose address the
  // constructor registered.
  testCase_ = which;
  return host_.link(read_file(programs_ / module));
}

LinkedProgram ProgramCases::run(const std::string& module, int32_t which) {
  LinkedProgram program = link(module, which);
  host_.execute(program);
  return program;
}

ProgramNotes::ProgramNotes(TestHost& host) : trail(&host.debugger.calls) {
  // A second ProgramNotes would take over the pointer, and either destructor clears it, so only
  // one may exist at a time.
  notes = this;
  host.add_routine<test_arg>("_ftestarg");
  host.add_routine<test_note>("_ftestnote");
}

ProgramNotes::~ProgramNotes() { notes = nullptr; }

std::vector<std::string> ended(std::vector<std::string> calls) {
  // For example, ended({"run"}) gives "run", "stop", "info: Program has ended".
  calls.push_back("stop");
  calls.push_back("info: Program has ended");
  return calls;
}

std::vector<int32_t> seen_values(const LinkedProgram& program, size_t count) {
  const auto* seen = reinterpret_cast<const int32_t*>(program.symbol("_vseen"));
  if (!seen) return std::vector<int32_t>(count);  // the missing symbol is reported already
  return {seen, seen + count};
}

void expect_check_outcome(const TestHost& host, const LinkedProgram& program, const CheckCase& c) {
  const std::string outcome =
      c.message ? std::string("error: ") + c.message : "info: Program has ended";
  EXPECT_THAT(host.debugger.calls, ::testing::Contains(outcome)) << c.which;
  EXPECT_EQ(program.value_of<int32_t>("_vreached"), c.message ? 0 : 1) << c.which;
}
