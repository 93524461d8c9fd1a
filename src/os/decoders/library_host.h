#pragma once
#include "os/decoders/decoder_tables.h"

namespace os {
// Every decoder library's table names this as its attach.
void attach_library_host(const DecoderHost* host);
}  // namespace os
