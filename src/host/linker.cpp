#include "host/linker.h"

#include <unistd.h>

#include <cstdio>

#include "os/message_box.h"

namespace {
unsigned char* codeBlock = nullptr;
}

// The module format arrives with the module reader; until then no executable carries one.
void link_embedded_module() {
  os::message_box(0, "Unable to run Korvo Basic module", nullptr, os::MB_OK);
  std::fflush(nullptr);
  _exit(-1);
}

ProgramEntry embedded_program_entry() { return reinterpret_cast<ProgramEntry>(codeBlock); }
