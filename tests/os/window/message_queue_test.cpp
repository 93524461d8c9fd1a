#include <gtest/gtest.h>

#include <vector>

#include "os/window/sdl_events.h"
#include "os/window/window.h"

namespace {

using namespace os;

int32_t quiet_proc(HWND window, uint32_t message, uint32_t wParam, int32_t lParam) {
  return def_window_proc(window, message, wParam, lParam);
}

std::vector<uint32_t> drain(HWND window) {
  std::vector<uint32_t> got;
  Msg msg{};
  while (peek_message(msg))
    if (msg.window == window) got.push_back(msg.message);
  return got;
}

void expose(SDL_Window* w) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_EXPOSED;
  e.window.windowID = SDL_GetWindowID(w);
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// However often a window is invalidated or exposed before it is painted, it gets one WM_PAINT,
// after the messages posted beside it; once painted, the next exposure paints it again.
TEST(MessageQueue, PaintsComeOnceAndLast) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  ASSERT_TRUE(register_class("QueueTest", quiet_proc));
  const HWND window = create_window("QueueTest", "queue", 0, 0, 0, 64, 48);
  ASSERT_NE(window, 0u);
  SDL_Window* sdl = SDL_CreateWindow("queue", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
  ASSERT_NE(sdl, nullptr) << SDL_GetError();
  bind_sdl_window(window, SDL_GetWindowID(sdl));
  drain(window);

  invalidate_rect(window);
  expose(sdl);
  ASSERT_TRUE(post_message(window, WM_USER + 1, 0, 0));
  invalidate_rect(window);
  expose(sdl);
  EXPECT_EQ(drain(window), (std::vector<uint32_t>{WM_USER + 1, WM_PAINT}));

  expose(sdl);  // only the window system's news this time
  EXPECT_EQ(drain(window), (std::vector<uint32_t>{WM_PAINT}));

  // A modal loop's filtered pump lets the next paint in as the plain one does.
  invalidate_rect(window);
  Msg msg{};
  ASSERT_TRUE(peek_message_outside(msg, WM_USER, WM_USER + 100));
  EXPECT_EQ(msg.message, static_cast<uint32_t>(WM_PAINT));
  invalidate_rect(window);
  EXPECT_EQ(drain(window), (std::vector<uint32_t>{WM_PAINT}));

  destroy_window(window);
  EXPECT_TRUE(unregister_class("QueueTest"));
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
