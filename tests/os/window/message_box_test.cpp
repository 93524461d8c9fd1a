/*
 * Checks that message_box writes its text to standard error re-encoded as UTF-8 with a newline,
 * while the installed answer hook gets the program's original bytes and its return value becomes
 * the box's answer.
 */
#include "os/window/message_box.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string seen;
int32_t answer_ok(const char* text, const char*, uint32_t) {
  seen = text;
  return os::IDOK;
}

}  // namespace

TEST(MessageBox, TheLineOnStandardErrorIsInUtf8AndTheBoxGetsTheProgramsText) {
  os::set_message_box_answer(answer_ok);
  testing::internal::CaptureStderr();
  const int32_t answer =
      os::message_box(0, "Datei nicht gefunden: gr\xFCn.png", "Error!", os::MB_OK);
  const std::string line = testing::internal::GetCapturedStderr();
  os::set_message_box_answer(nullptr);
  EXPECT_EQ(answer, os::IDOK);
  EXPECT_EQ(line, "Datei nicht gefunden: gr\xC3\xBCn.png\n");
  EXPECT_EQ(seen, "Datei nicht gefunden: gr\xFCn.png");
}
