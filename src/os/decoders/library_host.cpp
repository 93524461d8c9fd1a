// Built into each decoder library: the host that the runtime hands over when it opens it.
#include "os/decoders/decoder_host.h"
#include "os/decoders/library_host.h"

namespace os {
namespace {
const DecoderHost* host = nullptr;
}  // namespace

void attach_library_host(const DecoderHost* given) { host = given; }

const DecoderHost& decoder_host() { return *host; }

}  // namespace os
