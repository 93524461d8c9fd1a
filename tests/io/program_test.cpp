// Compiled programs calling the stream, file and bank commands through the linker and the
// calling convention: floats in and out, string cells handed over and released, the checks
// that end a program, and what the shut-down closes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "io_fixture.h"
#include "support/program_cases.h"

using ::testing::Contains;
using ::testing::ElementsAreArray;

namespace {

const std::filesystem::path kPrograms = PROGRAM_DIR;
const std::string kLibrary = BANK_LIBRARY;

class Programs : public ScratchPrograms {
 protected:
  Programs() : ScratchPrograms(kPrograms) { host.add_data("__testLibrary", kLibrary.c_str()); }
};

TEST_F(Programs, FilesDirectoriesAndBanksWorkFromCompiledCodeAndEveryStringIsReleased) {
  const LinkedProgram p = run("io_files_and_banks.kvm", 0);
  EXPECT_THAT(host.debugger.calls, Contains("info: Program has ended"));
  const int32_t expected[] = {
      1,   1,  -7,     65535, 300 & 255,
      1,   25, 25,     1,         // the file read back, its end, position, size, type
      3,   1,  0,                 // the listing of sub, the copy inside it, sub deleted
      6,   6,  0x1234,            // a bank through a file
      304, 6,  30000,  0,     0,  // CallDLL with banks, without, and failing
  };
  EXPECT_THAT(seen_values(p, std::size(expected)), ElementsAreArray(expected));
  EXPECT_EQ(seen_values(p, 23)[22], 0) << "FileType of a missing name";
  const float* floats = reinterpret_cast<const float*>(p.symbol("_vfloats"));
  EXPECT_EQ(floats[0], 1.5f);
  EXPECT_EQ(floats[1], -2.5f);
  EXPECT_EQ(p.value_of<int32_t>("_vliveAfter"), p.value_of<int32_t>("_vliveBefore"));
}

TEST_F(Programs, ShutDownWritesOutAndClosesWhatTheProgramLeftOpen) {
  run("io_files_and_banks.kvm", 1);
  EXPECT_EQ(contents(scratch.path() / "left.dat"), std::string("\x04\0\0\0kept", 8));
}

TEST_F(Programs, AFailedCheckEndsTheProgramWithItsMessage) {
  const CheckCase checks[] = {
      {0, nullptr},
      {1, "Offset out of range"},
      {2, "Offset out of range"},
      {3, "Stream does not exist"},
      {4, "Stream does not exist"},
      {5, "Directory does not exist"},
      {6, "File does not exist"},
      {7, "kvBank does not exist"},
      {8, "kvBank does not exist"},
      {9, "Illegal buffer size"},
      {10, "Illegal bank size"},
  };
  for (const CheckCase& c : checks) {
    host.debugger.calls.clear();
    expect_check_outcome(host, run("io_checks.kvm", c.which), c);
  }
}

}  // namespace
