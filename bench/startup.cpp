// Start-up and frames as a player sees them: `korvo` from its start to its first presented frame
// (the embedded program draws one frame and ends) beside the smallest SDL2 program that opens,
// fills and presents a window of the same size; and the processor time of each further frame of
// the embedded program. The clock stops when a probe preloaded into the program sees the first
// frame presented (first_frame_probe.c); the whole run is reported beside it. Needs a display:
// run it under xvfb-run where there is none. Ends with a table of our figures over SDL2's: wall
// time and processor time up to the first frame, peak memory and wall time of the whole run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ratio_reporter.h"

extern char** environ;

namespace {

struct Outcome {
  double seconds = 0;          // wall time from the start to the end of the process
  double frameSeconds = 0;     // wall time from the start to the first presented frame
  double cpuSeconds = 0;       // user and system time of the whole process
  double frameCpuSeconds = 0;  // user and system time up to the first frame
  double peakKb = 0;           // largest resident set
  bool ok = false;
  bool framed = false;  // the probe saw the first frame
};

double since_epoch(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// Runs the program (through the emulator where i386 programs do not run natively) with the probe
// preloaded, and waits. The probe writes its clocks to descriptor 3, the write end of a pipe.
Outcome run(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> words;
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.emplace_back("KORVO_FIRST_FRAME_FD=3");
  const std::string preload = std::string("LD_PRELOAD=") + KORVO_FIRST_FRAME_PROBE;
  if (const std::string emulator = KORVO_EMULATOR; !emulator.empty()) {
    // Only the emulated program loads the probe, not the emulator.
    words.insert(words.end(), {emulator, "-E", preload});
  } else {
    env.push_back(preload);
  }
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  Outcome o;
  int clocks[2];
  if (pipe2(clocks, O_CLOEXEC | O_NONBLOCK) != 0) return o;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, clocks[1], 3);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(clocks[1]);
  int status = 0;
  rusage usage{};
  const bool waited = failed == 0 && wait4(pid, &status, 0, &usage) == pid;
  const auto end = std::chrono::steady_clock::now();
  // Whatever the probe wrote is in the pipe by now; a child of the program may still hold the
  // write end, so the read does not wait for its end.
  char line[128] = {};
  const ssize_t got = read(clocks[0], line, sizeof line - 1);
  close(clocks[0]);
  if (!waited) return o;
  o.seconds = std::chrono::duration<double>(end - start).count();
  o.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  o.peakKb = static_cast<double>(usage.ru_maxrss);
  o.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  long long frameNs = 0, cpuNs = 0;
  if (got > 0 && std::sscanf(line, "%lld %lld", &frameNs, &cpuNs) == 2) {
    o.framed = true;
    o.frameSeconds = static_cast<double>(frameNs) / 1e9 - since_epoch(start);
    o.frameCpuSeconds = static_cast<double>(cpuNs) / 1e9;
  }
  return o;
}

bool have_display(benchmark::State& state) {
  if (std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr) return true;
  state.SkipWithError("no display: run the benchmark under xvfb-run");
  return false;
}

void BM_Startup(benchmark::State& state, std::string program, std::vector<std::string> args) {
  if (!have_display(state)) return;
  double cpu = 0, peak = 0, whole = 0;
  for (auto _ : state) {
    const Outcome o = run(program, args);
    if (!o.ok || !o.framed) {
      state.SkipWithError((program + (o.ok ? " showed no frame" : " failed")).c_str());
      return;
    }
    state.SetIterationTime(o.frameSeconds);
    cpu += o.frameCpuSeconds;
    whole += o.seconds;
    peak = std::max(peak, o.peakKb);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["cpu_ms"] = 1e3 * cpu / n;
  state.counters["peak_kB"] = peak;
  state.counters["run_ms"] = 1e3 * whole / n;
}

// Processor time of the frames after the first: the program drawing 31 frames against 1.
void BM_FrameCpu(benchmark::State& state) {
  if (!have_display(state)) return;
  constexpr int32_t kMore = 30;
  double cpu = 0;
  for (auto _ : state) {
    const Outcome one = run(KORVO_EXECUTABLE_FILE, {"1"});
    const Outcome many = run(KORVO_EXECUTABLE_FILE, {std::to_string(1 + kMore)});
    if (!one.ok || !many.ok) {
      state.SkipWithError("korvo failed");
      return;
    }
    state.SetIterationTime((many.seconds - one.seconds) / kMore);
    cpu += (many.cpuSeconds - one.cpuSeconds) / kMore;
  }
  state.counters["cpu_ms"] = 1e3 * cpu / static_cast<double>(state.iterations());
}

// Start-up pairs vary with the machine's load by more than the difference looked for: thirty
// of each side, in random order, give a median that holds still.
void process_runs(benchmark::internal::Benchmark* b, int32_t repetitions) {
  b->UseManualTime()->Iterations(1)->Repetitions(repetitions)->Unit(benchmark::kMillisecond);
  b->ReportAggregatesOnly(true);
}

[[maybe_unused]] const bool registered = [] {
  constexpr int32_t kPairs = 30;
  process_runs(benchmark::RegisterBenchmark("Startup/640x480/ours", BM_Startup,
                                            std::string(KORVO_EXECUTABLE_FILE),
                                            std::vector<std::string>{"1"}),
               kPairs);
  process_runs(
      benchmark::RegisterBenchmark("Startup/640x480/sdl", BM_Startup,
                                   std::string(KORVO_BARE_WINDOW_FILE), std::vector<std::string>{}),
      kPairs);
  process_runs(benchmark::RegisterBenchmark("FrameCpu/640x480/ours", BM_FrameCpu), 5);
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  // The same presentation for both: SDL's framebuffer, no GL stack. Sound goes to SDL's dummy
  // driver, so no sound device of the machine is opened.
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  // The repetitions of both sides run in a random order of their own, so that a change in the
  // machine's load during the run falls on both; the command line may say otherwise.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
