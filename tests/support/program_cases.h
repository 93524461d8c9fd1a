#pragma once
// A test program built from C that runs one case a run: the case number in `__testCase`, the
// count of live string cells from `_ftestlivestrings`, the module read from the test's
// program directory. Declare it after the TestHost it registers with.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/scratch_dir.h"
#include "support/test_host.h"

class ProgramCases {
 public:
  ProgramCases(TestHost& host, std::filesystem::path programs);
  ProgramCases(const ProgramCases&) = delete;
  ProgramCases& operator=(const ProgramCases&) = delete;

  // Links the module with `which` as its case.
  LinkedProgram link(const std::string& module, int32_t which);
  // Links it, then runs it to its end with the host's debugger.
  LinkedProgram run(const std::string& module, int32_t which);

 private:
  TestHost& host_;
  std::filesystem::path programs_;
  int32_t testCase_ = 0;
};

// A program test whose runs have a fresh scratch directory as the current one.
class ScratchPrograms : public ::testing::Test {
 protected:
  explicit ScratchPrograms(std::filesystem::path programs) : cases(host, std::move(programs)) {}
  LinkedProgram run(const std::string& module, int32_t which) {
    const InDirectory here(scratch.path());
    return cases.run(module, which);
  }

  ScratchDir scratch;
  TestHost host;
  ProgramCases cases;
};

// The texts a program asks its test for with `_ftestarg`, and the notes it leaves with
// `_ftestnote`, kept as "note: <text>" in `trail` (the host's debugger calls unless a test
// points it elsewhere). One at a time; declare it after its TestHost.
class ProgramNotes {
 public:
  explicit ProgramNotes(TestHost& host);
  ~ProgramNotes();
  ProgramNotes(const ProgramNotes&) = delete;
  ProgramNotes& operator=(const ProgramNotes&) = delete;

  std::vector<std::string> args;
  std::vector<std::string>* trail;
};

// How a program that returns ends: the end report suspends, then informs.
std::vector<std::string> ended(std::vector<std::string> calls);

// The first `count` ints of the program's `_vseen` array, where its results are left.
std::vector<int32_t> seen_values(const LinkedProgram& program, size_t count);

// A case of a checks program: with a message, the run ends with "error: <message>" before
// `_vreached` is set; without one, the program ends normally with `_vreached` 1.
struct CheckCase {
  int32_t which;
  const char* message;
};
void expect_check_outcome(const TestHost& host, const LinkedProgram& program, const CheckCase& c);
