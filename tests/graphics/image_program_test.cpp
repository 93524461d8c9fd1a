// Compiled programs calling the image commands through the linker and the calling convention:
// handles and floats in and out, file name strings released, and the checks that end a run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "support/program_cases.h"
#include "support/test_host.h"

using ::testing::Contains;
using ::testing::ElementsAreArray;

namespace {

const std::filesystem::path kPrograms = PROGRAM_DIR;

class ImagePrograms : public ScratchPrograms {
 protected:
  ImagePrograms() : ScratchPrograms(kPrograms) {}
};

TEST_F(ImagePrograms, ImagesAreMadeDrawnTransformedAndSavedFromCompiledCode) {
  const LinkedProgram p = run("graphics_image_draw.kvm", 0);
  EXPECT_THAT(host.debugger.calls, Contains("info: Program has ended"));
  // clang-format off
  const int32_t expected[] = {
      static_cast<int32_t>(0xFFFF0000), static_cast<int32_t>(0xFF000000),  // drawn, masked out
      8, 12, 4, 3, 4, 2,  // ScaleImage 2, 3; TFormImage 0.5, 0, 0, 0.25; RotateImage 0; MidHandle
      1, 1, 1, 4,         // a missing file, the saves, the saved frame loaded back by another case
      1, 1, 1,            // ImagesCollide, RectsOverlap, LoadBuffer
  };
  // clang-format on
  EXPECT_THAT(seen_values(p, std::size(expected)), ElementsAreArray(expected));
  EXPECT_EQ(p.value_of<int32_t>("_vliveAfter"), p.value_of<int32_t>("_vliveBefore"));
  EXPECT_TRUE(std::filesystem::exists(scratch.path() / "front.bmp"));
}

TEST_F(ImagePrograms, AFailedCheckEndsTheProgramWithItsMessage) {
  const CheckCase checks[] = {
      {0, nullptr},
      {1, "Image frame out of range"},
      {2, "Image does not exist"},
      {3, "Image frame out of range"},
      {4, "Illegal frame count"},
      {5, "Illegal first frame"},
      {6, "Image does not exist"},
      {7, "Buffer does not exist"},
  };
  for (const CheckCase& c : checks) {
    host.debugger.calls.clear();
    expect_check_outcome(host, run("graphics_image_checks.kvm", c.which), c);
  }
}

}  // namespace
