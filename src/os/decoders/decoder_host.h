#pragma once
#include "os/decoders/decoder_tables.h"

// What the decoders' code calls of the runtime. In a decoder library it is the host that the
// runtime handed over when it opened the library (library_host.cpp); where the decoders are linked
// into the program itself (tests, fuzz harnesses) it is the one the runtime has installed
// (linked_host.cpp).
namespace os {
const DecoderHost& decoder_host();
}  // namespace os
