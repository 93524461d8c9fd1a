#pragma once
#include <cstdint>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "host/kv_ex.h"

// Every command and support routine that compiled code calls is reached through Entry<F>::call:
// cdecl, stack realigned (compiled code keeps only 4-byte alignment), 32-bit values only, and a
// kvEx turned into a jump to the runner, since C++ unwinding cannot cross compiled code.

// Leaves through the recovery point of the running program; never returns.
[[noreturn]] void escape_to_runner(const char* message);
// Reports the runtime error "Out of memory", then leaves as escape_to_runner does.
[[noreturn]] void escape_out_of_memory();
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
    // The jumps happen after the catch blocks have ended: none may be left open.
    const char* message = nullptr;
    bool outOfMemory = false;
    try {
      return F(args...);
    } catch (const kvEx& e) {
      if (!runner_armed()) throw;
      message = e.message;
    } catch (const std::bad_alloc&) {
      // An allocation the heap cannot give (or a size past what a container can hold) ends
      // the program with a runtime error, like any other failed check.
      if (!runner_armed()) throw;
      outOfMemory = true;
    } catch (const std::length_error&) {
      if (!runner_armed()) throw;
      outOfMemory = true;
    }
    if (outOfMemory) escape_out_of_memory();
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
