/*
 * Builds one constant table of runtime calls for the decoder libraries (path resolution, source
 * streams, stream play and close, surface lock and unlock) and installs its address. The table
 * lives for the whole program, so the pointer handed over stays valid.
 */
#include "platform/decoder_host.h"

#include "os/ddraw/interface.h"
#include "os/decoders/decoders.h"
#include "os/files/interface.h"
#include "os/sound/sound_system.h"

namespace {

const os::DecoderHost kDecoderHost{
    os::resolve_path,
    os::open_source_stream,
    os::FSOUND_Stream_Play,
    os::FSOUND_Stream_Close,
    [](os::Surface& surface, const os::Rect* rect, os::DDSurfaceDesc* desc, uint32_t flags) {
      return surface.lock(rect, desc, flags);
    },
    [](os::Surface& surface, const os::Rect* rect) { return surface.unlock(rect); },
};

}  // namespace

void install_decoder_host() { os::set_decoder_host(&kDecoderHost); }
