#pragma once
#include <cstdint>
#include <span>

#include "host/registry.h"
#include "host/runtime.h"

class PlatformRuntime;

// What run_program returns when a module could not be created.
extern const char kStartFailure[];

// Creates the modules, runs the entry inside the one kvEx handler, reports the end, destroys
// the modules. Returns kStartFailure ("Unable to start program"), the ending kvEx's message, or
// null.
const char* run_program(PlatformRuntime* platform, ProgramEntry entry, uint8_t debug,
                        std::span<const CommandModule> modules = command_modules());
