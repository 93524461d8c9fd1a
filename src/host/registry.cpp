/*
 * Lists the command modules in a fixed order and drives their shared lifecycle. link_all_modules
 * passes one Registrar to the system commands and then to every module. create_all_modules creates
 * the modules in order and rolls back on the first failure, and destroy_all_modules destroys them
 * in reverse order. A kvEx thrown by a create or destroy step is caught here, so one failing
 * module does not stop the others being torn down. A startup error goes to standard error, with
 * the video failure cause appended when there is one, and to the platform's debug output when a
 * platform exists.
 */
#include "host/registry.h"

#include <string>

#include "base/kv_ex.h"
#include "base/modules.h"
#include "audio/audio_system.h"
#include "base/run_state.h"
#include "graphics/graphics_device.h"
#include "input/input_system.h"
#include "io/file_system.h"
#include "os/process/interface.h"
#include "os/window/interface.h"
#include "platform/device_calls.h"
#include "platform/platform_runtime.h"

namespace {

// The array order is the create order; destruction always runs in the reverse of it.
const CommandModule kModules[] = {
    {"basic", basic_create, basic_destroy, basic_link, "basic_create failed"},
    {"math", math_create, math_destroy, math_link, "math_create failed"},
    {"string", string_create, string_destroy, string_link, "string_create failed"},
    {"stream", stream_create, stream_destroy, stream_link, "stream_create failed"},
    {"sockets", sockets_create, sockets_destroy, sockets_link, "sockets_create failed"},
    {"filesystem", filesystem_create, filesystem_destroy, filesystem_link,
     "filesystem_create failed"},
    {"bank", bank_create, bank_destroy, bank_link, "bank_create failed"},
    {"graphics", graphics_create, graphics_destroy, graphics_link, "graphics_create failed"},
    {"input", input_create, input_destroy, input_link, "input_create failed"},
    {"audio", audio_create, audio_destroy, audio_link, "audio_create failed"},
    {"multiplay", multiplay_create, multiplay_destroy, multiplay_link, "multiplay_create failed"},
};

// A destroy step that ends in kvEx (a pump that learns of the end) must not keep the modules
// before it from being destroyed.
void destroy_quietly(const CommandModule& m) {
  try {
    m.destroy();
  } catch (const kvEx&) {
  }
}

}  // namespace

std::span<const CommandModule> command_modules() { return kModules; }

void link_all_modules(RegisterFn reg) {
  const Registrar r(reg);
  // The system commands register before any module's commands.
  system_link(r);
  for (const CommandModule& m : kModules) m.link(r);
}

void report_startup_error(const char* text) {
  const std::string joined = std::string("Startup Error: ") + text;
  // The debugger's information message shows nothing by default: whoever started the runtime
  // learns why it did not start from standard error.
  const std::string cause = os::video_failure();
  os::write_error_line(cause.empty() ? joined : joined + ": " + cause);
  if (runtimePlatform) runtimePlatform->debugInfo(joined.c_str());
}

bool create_all_modules(std::span<const CommandModule> modules) {
  for (size_t made = 0; made < modules.size(); ++made) {
    bool ok = false;
    try {
      ok = modules[made].create();
    } catch (const kvEx&) {
      ok = false;
    }
    if (ok) continue;
    try {
      report_startup_error(modules[made].failureText);
    } catch (const kvEx&) {
    }
    // The module that failed is not destroyed: i starts at made and counts down, so with made = 3
    // the destroys run for 2, 1 and 0.
    for (size_t i = made; i-- > 0;) destroy_quietly(modules[i]);
    return false;
  }
  return true;
}

void destroy_all_modules(std::span<const CommandModule> modules) {
  // i-- > 0 tests before it decrements, so an empty span runs no steps and the last index visited
  // is 0.
  for (size_t i = modules.size(); i-- > 0;) destroy_quietly(modules[i]);
}

void install_device_calls() {
  set_device_calls({&kGraphicsCalls, &kInputCalls, &kAudioCalls, &kFileCalls});
}
