#pragma once
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "host/module_format.h"

// What the module tool refuses, with a message for the person who built the input.
struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Turns an i386 ELF relocatable object into a program module: the allocated sections laid out
// into one block with the section holding __MAIN first (so __MAIN is at offset 0) and written data on pages apart from
// the code, the object's global definitions as module symbols, R_386_PC32 and R_386_PLT32 as relative and R_386_32 as
// absolute fix-ups. A relocation against a section, or against a local symbol, refers to an
// internal symbol at that section's base. Throws ToolError for anything else.
module_format::Module module_from_object(std::span<const uint8_t> object);

// Refuses anything but an i386 executable that exports the runtime interface (the korvo-runtime
// the build made, or a copy with a program attached). Throws ToolError.
void check_runtime(std::span<const uint8_t> runtime);
// Refuses anything that is not a whole program module. Throws ToolError.
void check_module(std::span<const uint8_t> module);

// A copy of the runtime executable with the module attached as its embedded program, replacing
// any resource table it had. Throws ToolError when either input is not what it should be.
std::vector<uint8_t> attach_module(std::span<const uint8_t> runtime,
                                   std::span<const uint8_t> module);
