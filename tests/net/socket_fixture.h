#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/kv_str.h"
#include "host/kv_ex.h"
#include "host/modules.h"
#include "host/run_state.h"
#include "net/socket_commands.h"
#include "os/sockets.h"
#include "platform/platform_runtime.h"
#include "support/test_host.h"

// One run of the sockets module: a platform runtime whose debugger records what it is told,
// the string pool, and the stream and sockets modules. The debug flag is on unless a test
// turns it off. Everything goes over the loopback interface only.
class SocketRun : public ::testing::Test {
 protected:
  void SetUp() override {
    platform = PlatformRuntime::create(nullptr, "", &debugger);
    ASSERT_NE(platform, nullptr);
    runtimePlatform = platform;
    debugFlag = 1;
    basic_create();
    ASSERT_TRUE(stream_create());
    ASSERT_TRUE(sockets_create());
  }
  void TearDown() override {
    sockets_destroy();
    stream_destroy();
    basic_destroy();
    PlatformRuntime::destroy(platform);
    runtimePlatform = nullptr;
    debugFlag = 0;
  }

  RecordingDebugger debugger;
  PlatformRuntime* platform = nullptr;
};

inline constexpr int32_t kLoopback = 0x7F000001;

// A TCP port on the loopback interface that nothing listens on right now (the system's choice,
// so parallel test programs do not collide).
inline int32_t free_tcp_port() {
  os::Socket probe = os::Socket::open(os::SocketType::kStream);
  EXPECT_TRUE(probe.valid());
  EXPECT_EQ(probe.bind(os::sock_addr(kLoopback, 0)), 0);
  os::SockAddrIn bound;
  EXPECT_EQ(probe.getsockname(&bound), 0);
  return os::net_to_host16(bound.port);
}

inline kvStr* str(const std::string& text) { return new kvStr(std::string_view(text)); }

inline std::string take_text(kvStr* s) {
  std::string t = *s;
  delete s;
  return t;
}

// The message of the runtime error that f raises; "" when it raises none.
template <typename F>
std::string error_of(F f) {
  try {
    f();
  } catch (const kvEx& e) {
    return e.message ? e.message : "(orderly end)";
  }
  return "";
}
