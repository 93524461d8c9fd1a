#pragma once
#include <cstdint>

class PlatformRuntime;

// Set by the runner once per run, read by every command module.
extern uint8_t debugFlag;
extern PlatformRuntime* runtimePlatform;
