#pragma once
#include <cstdint>
#include <type_traits>

#include "host/kv_ex.h"

// Every command and support routine that compiled code calls is reached through Entry<F>::call:
// cdecl, stack realigned (compiled code keeps only 4-byte alignment), 32-bit values only, and a
// kvEx turned into a jump to the runner, since C++ unwinding cannot cross compiled code.

// Leaves through the recovery point of the running program; never returns.
[[noreturn]] void escape_to_runner(const char* message);
// True while the program entry runs under the runner's recovery point on this thread.
bool runner_armed();

template <typename T>
inline constexpr bool kEntryValue =
    std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t> || std::is_same_v<T, float> ||
    std::is_pointer_v<T>;

template <auto F>
struct Entry;

template <typename R, typename... A, R (*F)(A...)>
struct Entry<F> {
  static_assert(std::is_void_v<R> || kEntryValue<R>,
                "entry points return void, int32_t, uint32_t, float or a pointer");
  static_assert((kEntryValue<A> && ...),
                "entry points take int32_t, uint32_t, float or pointer arguments");

  __attribute__((force_align_arg_pointer, cdecl, noinline)) static R call(A... args) {
    const char* message;
    try {
      return F(args...);
    } catch (const kvEx& e) {
      if (!runner_armed()) throw;
      message = e.message;
    }
    escape_to_runner(message);
  }
};

using RegisterFn = void (*)(const char* name, uint32_t address);

// What a module's link step registers through; commands and routines can only be registered
// wrapped.
class Registrar {
 public:
  explicit Registrar(RegisterFn fn) : fn_(fn) {}

  template <auto F>
  void command(const char* signature) const {
    fn_(signature, address(&Entry<F>::call));
  }
  template <auto F>
  void routine(const char* name) const {
    fn_(name, address(&Entry<F>::call));
  }
  void data(const char* name, const void* record) const { fn_(name, address(record)); }

 private:
  template <typename P>
  static uint32_t address(P p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
  }
  RegisterFn fn_;
};
