// Compiled programs calling the image commands through the linker and the calling convention:
// handles and floats in and out, file name strings released, and the checks that end a run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "core/kv_str.h"
#include "support/scratch_dir.h"
#include "support/test_host.h"

using ::testing::Contains;
using ::testing::ElementsAreArray;

namespace {

const std::filesystem::path kPrograms = PROGRAM_DIR;

int32_t testCase;
int32_t live_strings() { return live_string_count(); }

class ImagePrograms : public ::testing::Test {
 protected:
  LinkedProgram run(const char* module, int32_t which) {
    host.add_routine<live_strings>("_ftestlivestrings");
    host.add_data("__testCase", &testCase);
    testCase = which;
    LinkedProgram program = host.link(read_file(kPrograms / module));
    const InDirectory here(scratch.path());
    host.execute(program);
    return program;
  }

  ScratchDir scratch;
  TestHost host;
};

TEST_F(ImagePrograms, ImagesAreMadeDrawnTransformedAndSavedFromCompiledCode) {
  const LinkedProgram p = run("graphics_image_draw.kvm", 0);
  EXPECT_THAT(host.debugger.calls, Contains("info: Program has ended"));
  const int32_t* seen = reinterpret_cast<const int32_t*>(p.symbol("_vseen"));
  const int32_t expected[] = {
      static_cast<int32_t>(0xFFFF0000), static_cast<int32_t>(0xFF000000),  // drawn, masked out
      8, 12, 4, 3, 4, 2,  // ScaleImage 2, 3; TFormImage 0.5, 0, 0, 0.25; RotateImage 0; MidHandle
      1, 1, 1, 4,         // a missing file, the saves, the saved frame loaded back by another case
      1, 1, 1,            // ImagesCollide, RectsOverlap, LoadBuffer
  };
  EXPECT_THAT(std::vector<int32_t>(seen, seen + std::size(expected)), ElementsAreArray(expected));
  EXPECT_EQ(p.value_of<int32_t>("_vliveAfter"), p.value_of<int32_t>("_vliveBefore"));
  EXPECT_TRUE(std::filesystem::exists(scratch.path() / "front.bmp"));
}

TEST_F(ImagePrograms, AFailedCheckEndsTheProgramWithItsMessage) {
  const struct {
    int32_t which;
    const char* message;
  } cases[] = {
      {0, nullptr},
      {1, "Image frame out of range"},
      {2, "Image does not exist"},
      {3, "Image frame out of range"},
      {4, "Illegal frame count"},
      {5, "Illegal first frame"},
      {6, "Image does not exist"},
      {7, "Buffer does not exist"},
  };
  for (const auto& c : cases) {
    host.debugger.calls.clear();
    const LinkedProgram p = run("graphics_image_checks.kvm", c.which);
    const std::string outcome =
        c.message ? std::string("error: ") + c.message : "info: Program has ended";
    EXPECT_THAT(host.debugger.calls, Contains(outcome)) << c.which;
    EXPECT_EQ(p.value_of<int32_t>("_vreached"), c.message ? 0 : 1) << c.which;
  }
}

}  // namespace
