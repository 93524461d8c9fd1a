#pragma once
// Key presses for the console tests, as the window messages that the pump delivers.
#include <cstdint>

#include "os/window/window.h"

namespace testing_gfx {

// Keyboard codes: scan codes, 0x80 added for the extended keys.
// clang-format off
enum : uint32_t {
  kA = 0x1E, kB = 0x30, kC = 0x2E, kX = 0x2D, kEsc = 0x01, kBack = 0x0E, kEnter = 0x1C,
  kHome = 0xC7, kEnd = 0xCF, kDel = 0xD3, kLeft = 0xCB, kRight = 0xCD, kUp = 0xC8, kDown = 0xD0,
  kIns = 0xD2,
};
// clang-format on

// The key goes down and up again.
inline void post_key(os::HWND window, uint32_t code) {
  const uint32_t l = 1 | ((code & 0x7F) << 16) | ((code & 0x80) ? 1u << 24 : 0);
  EXPECT_TRUE(os::post_message(window, os::WM_KEYDOWN, 0, static_cast<int32_t>(l)));
  EXPECT_TRUE(os::post_message(window, os::WM_KEYUP, 0, static_cast<int32_t>(l | 3u << 30)));
}

}  // namespace testing_gfx
