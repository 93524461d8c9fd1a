#pragma once
// Drives the runtime as an outside host does: startup, the symbol enumeration, a link, then
// execute with a recording Debugger (so the debug flag is on). Test programs are modules built
// from C by korvo_add_module, or made by the module writer.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/debugger.h"
#include "base/entry.h"
#include "host/linker.h"
#include "host/module_format.h"

// Every call the runtime makes, in order, as text: "run", "stop", "stmt a b", "enter a b c",
// "leave", "log: text", "info: text" (a message that is not serious), "error: text" (serious),
// "reserved v".
class RecordingDebugger final : public Debugger {
 public:
  void debugRun() override;
  void debugStop() override;
  void debugStmt(int32_t a, int32_t b) override;
  void debugEnter(int32_t a, int32_t b, int32_t c) override;
  void debugLeave() override;
  void debugLog(const char* text) override;
  void debugMsg(const char* text, bool serious) override;
  void debugReserved(int32_t value) override;

  std::vector<std::string> calls;
  // Called on the program thread once "stop" is recorded: a test's host answers the suspension
  // from here (a run or end request from another thread).
  std::function<void()> onStop;
};

// A module linked by the test host, with its tables kept so tests can find their symbols.
struct LinkedProgram {
  module_format::Module module;
  LinkResult linked;

  // The address of a module symbol in the linked block (the test fails when there is none).
  uint8_t* symbol(std::string_view name) const;
  template <typename T>
  T value_of(std::string_view name) const {
    return *reinterpret_cast<const T*>(symbol(name));
  }
};

class TestHost {
 public:
  // startup with the executable's module handle; the runtime's symbols from its enumeration.
  TestHost();
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // A command or routine of the test under its link name, reached like the runtime's own.
  template <auto F>
  void add_routine(const std::string& linkName) {
    symbols[linkName] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&Entry<F>::call));
  }
  void add_data(const std::string& linkName, const void* record);

  // Links the module's bytes against `symbols`; the test fails when the link does.
  LinkedProgram link(std::span<const uint8_t> module) const;
  // Runs a linked program to its end with `debugger`.
  void execute(const LinkedProgram& program, const char* arguments = "");

  SymbolTable symbols;
  RecordingDebugger debugger;
};

std::vector<uint8_t> read_file(const std::filesystem::path& path);
