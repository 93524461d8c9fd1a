#pragma once
#include <span>

#include "base/entry.h"

struct CommandModule {
  const char* name;
  bool (*create)();
  bool (*destroy)();
  void (*link)(const Registrar&);
  const char* failureText;
};

// The eleven modules in create order.
std::span<const CommandModule> command_modules();

// The master link step: the system commands, then every module's link step in order.
void link_all_modules(RegisterFn reg);

// Creates the modules in order; at the first failure reports it, destroys those made before in
// reverse order and returns false. No kvEx leaves it.
bool create_all_modules(std::span<const CommandModule> modules = command_modules());
void destroy_all_modules(std::span<const CommandModule> modules = command_modules());
void report_startup_error(const char* text);

// Hands the platform runtime the tables of the devices it opens (platform/device_calls.h).
void install_device_calls();
