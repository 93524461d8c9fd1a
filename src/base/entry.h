#pragma once
#include <setjmp.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "base/kv_ex.h"

// Every command and support routine that compiled code calls is reached through Entry<F>::call:
// cdecl, stack realigned (compiled code keeps only 4-byte alignment), 32-bit values only, and a
// kvEx turned into a jump to the runner, since C++ unwinding cannot cross compiled code.

// The point the running program leaves through: a kvEx escaping a command, or a processor fault.
// The runner arms one on the program thread before it calls the entry.
struct Recovery {
  sigjmp_buf jump;
  const char* message;
  uint32_t faultCode;
  Recovery* outer;
};
enum RecoveryOutcome { kReturned = 0, kEscaped = 1, kFaulted = 2 };
// The recovery point armed on this thread, or null.
Recovery*& armed_recovery();

// Leaves through the recovery point of the running program; never returns.
[[noreturn]] void escape_to_runner(const char* message);
// Reports the runtime error "Out of memory", then leaves as escape_to_runner does.
[[noreturn]] void escape_out_of_memory();
// True while the program entry runs under the runner's recovery point on this thread.
bool runner_armed();

template <typename T>
inline constexpr bool kEntryValue = std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t> ||
                                    std::is_same_v<T, float> || std::is_pointer_v<T>;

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

class kvStr;
struct kvType;
struct kvObj;
struct kvObjType;
struct kvArray;
struct kvVecType;
struct kvData;

// The C type of an entry point's value as a program declares it. A pointer to one of the
// runtime's own objects (an image, a stream, a bank, ...) is a handle, an int of the language
// that the program only passes back.
template <typename T>
constexpr const char* entry_c_type() {
  // clang-format off
  if constexpr (std::is_void_v<T>) return "void";
  else if constexpr (std::is_same_v<T, int32_t>) return "int32_t";
  else if constexpr (std::is_same_v<T, uint32_t>) return "uint32_t";
  else if constexpr (std::is_same_v<T, float>) return "float";
  else if constexpr (std::is_same_v<T, const char*>) return "const char*";
  else if constexpr (std::is_same_v<T, int32_t*>) return "int32_t*";
  else if constexpr (std::is_same_v<T, kvStr*>) return "kvStr*";
  else if constexpr (std::is_same_v<T, kvStr**>) return "kvStr**";
  else if constexpr (std::is_same_v<T, kvType>) return "kvType";
  else if constexpr (std::is_same_v<T, kvObj*>) return "kvObj*";
  else if constexpr (std::is_same_v<T, kvObj**>) return "kvObj**";
  else if constexpr (std::is_same_v<T, kvObjType*>) return "kvObjType*";
  else if constexpr (std::is_same_v<T, kvArray*>) return "kvArray*";
  else if constexpr (std::is_same_v<T, kvVecType*>) return "kvVecType*";
  else if constexpr (std::is_same_v<T, kvData*>) return "kvData*";
  else if constexpr (std::is_pointer_v<T> && std::is_class_v<std::remove_pointer_t<T>>)
    return "int32_t";
  else static_assert(!sizeof(T), "no C type for this entry value");
  // clang-format on
}

// An entry point's C types, for the program header: the result (a data symbol's own type) and
// the arguments; `arguments` is -1 for a data symbol.
struct EntryTypes {
  const char* result;
  const char* const* argumentTypes;
  int32_t arguments;
};
using DescribeFn = void (*)(const char* name, const EntryTypes& types);

template <typename R, typename... A>
struct EntryTypesOf {
  static constexpr const char* argumentTypes[sizeof...(A) + 1] = {entry_c_type<A>()..., nullptr};
  static constexpr EntryTypes value{entry_c_type<R>(), argumentTypes,
                                    static_cast<int32_t>(sizeof...(A))};
};
template <auto F>
struct EntryTypesFor;
template <typename R, typename... A, R (*F)(A...)>
struct EntryTypesFor<F> : EntryTypesOf<R, A...> {};

// What a module's link step registers through; commands and routines can only be registered
// wrapped. With a describe callback (the program header's generator) every registration also
// hands out its C types.
class Registrar {
 public:
  explicit Registrar(RegisterFn fn, DescribeFn describe = nullptr) : fn_(fn), describe_(describe) {}

  template <auto F>
  void command(const char* signature) const {
    add(signature, address(&Entry<F>::call), EntryTypesFor<F>::value);
  }
  template <auto F>
  void routine(const char* name) const {
    add(name, address(&Entry<F>::call), EntryTypesFor<F>::value);
  }
  template <typename T>
  void data(const char* name, const T* record) const {
    add(name, address(record), EntryTypes{entry_c_type<T>(), nullptr, -1});
  }

 private:
  // Out of line, so that each of the few hundred registrations is one call: the link steps run
  // once per start, and under qemu-i386 every piece of code run is first translated.
  __attribute__((noinline)) void add(const char* name, uint32_t at, const EntryTypes& types) const {
    fn_(name, at);
    if (describe_) describe_(name, types);
  }
  template <typename P>
  static uint32_t address(P p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
  }
  RegisterFn fn_;
  DescribeFn describe_;
};
