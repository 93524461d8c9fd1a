// Built into the decoders linked with the runtime itself: the host the runtime has installed.
#include "os/decoders/decoder_host.h"
#include "os/decoders/decoders.h"

namespace os {

const DecoderHost& decoder_host() { return *installed_decoder_host(); }

}  // namespace os
