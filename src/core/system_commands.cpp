// The system commands: control over the run, time, title, shell, command line, properties,
// environment, program timers, the debug log and the debug support routines. Each does its work
// through the platform runtime of the run.
#include <cstdint>
#include <string>

#include "base/handle.h"
#include "core/kv_str.h"
#include "base/kv_ex.h"
#include "base/modules.h"
#include "base/run_state.h"
#include "os/process/interface.h"
#include "platform/platform_runtime.h"
#include "platform/pump.h"
#include "platform/timer.h"

namespace {

// The message of the last RuntimeError; the kvEx thrown points into it, so it outlives the
// command.
char runtimeErrorText[256];

[[noreturn]] void end_program() { throw kvEx{nullptr}; }

void End() { end_program(); }

void Stop() {
  runtimePlatform->stop();
  pump_or_end();
}

void AppTitle(kvStr* title, kvStr* closePrompt) {
  const StrArg t(title), p(closePrompt);
  runtimePlatform->setTitle(*t, *p);
}

void RuntimeError(kvStr* message) {
  size_t n = 0;
  {
    const StrArg text(message);
    const size_t limit = text->size() < 255 ? text->size() : 255;
    for (; n < limit && (*text)[n] != '\0'; ++n) runtimeErrorText[n] = (*text)[n];
  }
  runtimeErrorText[n] = '\0';
  raise_runtime_error(runtimeErrorText);
}

void ExecFile(kvStr* command) {
  {
    const StrArg c(command);
    // Whether the program started is not the program's business.
    runtimePlatform->execFile(*c);
  }
  pump_or_end();
}

void Delay(int32_t milliseconds) {
  if (!runtimePlatform->delay(milliseconds)) end_program();
}

int32_t MilliSecs() { return static_cast<int32_t>(os::time_get_time()); }

kvStr* CommandLine() { return new kvStr(runtimePlatform->commandLine()); }

kvStr* SystemProperty(kvStr* property) {
  const StrArg key(property);
  return new kvStr(runtimePlatform->systemProperty(*key));
}

kvStr* GetEnv(kvStr* name) {
  const StrArg n(name);
  return new kvStr(os::environment_value(*n));
}

// The environment update of "name=value": the first "=" ends the name, an empty name changes
// nothing, an empty value removes the variable. Programs that ExecFile starts inherit the change.
void SetEnv(kvStr* name, kvStr* value) {
  std::string text;
  {
    const StrArg n(name), v(value);
    text = *n + "=" + *v;
  }
  const size_t equals = text.find('=');
  os::set_environment(std::string_view(text).substr(0, equals),
                      std::string_view(text).substr(equals + 1));
}

int32_t CreateTimer(int32_t hertz) { return to_handle(runtimePlatform->createTimer(hertz)); }

int32_t WaitTimer(int32_t handle) {
  // A wait on anything but a live timer would never return or would read freed memory.
  Timer* timer = from_handle<Timer>(handle);
  if (!runtimePlatform->liveTimers().contains(timer)) raise_runtime_error("Timer does not exist");
  const int32_t periods = timer->wait();
  pump_or_end();
  return periods;
}

void FreeTimer(int32_t handle) { runtimePlatform->freeTimer(from_handle<Timer>(handle)); }

void DebugLog(kvStr* text) {
  const StrArg t(text);
  runtimePlatform->debugLog(t->c_str());
}

void _kvDebugStmt(int32_t a, int32_t b) {
  runtimePlatform->debugStmt(a, b);
  pump_or_end();
}

void _kvDebugEnter(int32_t a, int32_t b, int32_t c) { runtimePlatform->debugEnter(a, b, c); }

void _kvDebugLeave() { runtimePlatform->debugLeave(); }

}  // namespace

void system_link(const Registrar& r) {
  r.command<&End>("End");
  r.command<&Stop>("Stop");
  r.command<&AppTitle>("AppTitle$title$close_prompt=\"\"");
  r.command<&RuntimeError>("RuntimeError$message");
  r.command<&ExecFile>("ExecFile$command");
  r.command<&Delay>("Delay%millisecs");
  r.command<&MilliSecs>("%MilliSecs");
  r.command<&CommandLine>("$CommandLine");
  r.command<&SystemProperty>("$SystemProperty$property");
  r.command<&GetEnv>("$GetEnv$env_var");
  r.command<&SetEnv>("SetEnv$env_var$value");
  r.command<&CreateTimer>("%CreateTimer%hertz");
  r.command<&WaitTimer>("%WaitTimer%timer");
  r.command<&FreeTimer>("FreeTimer%timer");
  r.command<&DebugLog>("DebugLog$text");
  r.routine<&_kvDebugStmt>("_kvDebugStmt");
  r.routine<&_kvDebugEnter>("_kvDebugEnter");
  r.routine<&_kvDebugLeave>("_kvDebugLeave");
}
