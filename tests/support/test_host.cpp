/*
 * Implements the test host: the recording debugger's callbacks, symbol lookup in a linked program,
 * and the runtime's lifecycle around links and runs. The constructor starts the runtime and copies
 * its symbol table, which tests then extend with add_data and add_routine. link parses the
 * module's tables and links its bytes against those symbols. execute hands the linked entry to the
 * runtime together with `debugger`.
 */
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "host/runtime.h"
#include "os/process/process.h"

void RecordingDebugger::debugRun() { calls.push_back("run"); }
void RecordingDebugger::debugStop() {
  calls.push_back("stop");
  // onStop runs after "stop" is appended, so its handler already sees it in `calls`.
  if (onStop) onStop();
}
void RecordingDebugger::debugStmt(int32_t a, int32_t b) {
  calls.push_back("stmt " + std::to_string(a) + " " + std::to_string(b));
}
void RecordingDebugger::debugEnter(int32_t a, int32_t b, int32_t c) {
  calls.push_back("enter " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
}
void RecordingDebugger::debugLeave() { calls.push_back("leave"); }
void RecordingDebugger::debugLog(const char* text) { calls.push_back(std::string("log: ") + text); }
void RecordingDebugger::debugMsg(const char* text, bool serious) {
  calls.push_back((serious ? "error: " : "info: ") + std::string(text));
}
void RecordingDebugger::debugReserved(int32_t value) {
  calls.push_back("reserved " + std::to_string(value));
}

uint8_t* LinkedProgram::symbol(std::string_view name) const {
  for (const module_format::Entry& e : module.symbols)
    if (e.name == name) return linked.code.data() + e.offset;
  ADD_FAILURE() << "the module has no symbol " << name;
  return nullptr;
}

TestHost::TestHost() {
  Runtime* runtime = runtimeGetRuntime();
  // The runtime must be started before its symbols are enumerated.
  runtime->startup(os::main_module());
  symbols = runtime_symbols(*runtime);
}

// Pairs with the constructor's startup on the same runtime object.
TestHost::~TestHost() { runtimeGetRuntime()->shutdown(); }

void TestHost::add_data(const std::string& linkName, const void* record) {
  // The address is narrowed to 32 bits, the width a SymbolTable entry holds.
  symbols[linkName] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record));
}

LinkedProgram TestHost::link(std::span<const uint8_t> bytes) const {
  LinkedProgram program;
  // A module that fails to parse leaves `module` empty, so symbol() later finds nothing;
  // link_module still runs on the bytes and reports its own failure.
  if (auto module = module_format::read_module(bytes)) program.module = std::move(*module);
  program.linked = link_module(bytes, symbols);
  EXPECT_TRUE(program.linked.ok()) << program.linked.failure;
  return program;
}

void TestHost::execute(const LinkedProgram& program, const char* arguments) {
  // ASSERT returns from this function only, so the calling test carries on after a failed link
  // without running it.
  ASSERT_TRUE(program.linked.ok());
  runtimeGetRuntime()->execute(program.linked.entry(), arguments, &debugger);
}

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  // A file that cannot be opened yields an empty vector after the failed expectation.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
