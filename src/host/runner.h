#pragma once
#include <cstdint>
#include <span>

#include "host/registry.h"
#include "host/runtime.h"

class PlatformRuntime;

// Creates the modules, runs the entry inside the one kvEx handler, reports the end, destroys
// the modules. Returns "Unable to start program", the ending kvEx's message, or null.
// What run_program returns when a module could not be created.
extern const char kStartFailure[];

const char* run_program(PlatformRuntime* platform, ProgramEntry entry, uint8_t debug,
                        std::span<const CommandModule> modules = command_modules());
