// The native image harness links the readers with the path resolver alone: their host is that.
#include "os/decoders/decoder_host.h"
#include "os/files/path_resolver.h"

namespace os {

const DecoderHost& decoder_host() {
  static const DecoderHost host{resolve_path, nullptr, nullptr, nullptr, nullptr, nullptr};
  return host;
}

}  // namespace os
