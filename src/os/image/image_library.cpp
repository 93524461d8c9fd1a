// The image library's table (korvo-images.so).
#include "os/decoders/decoder_tables.h"
#include "os/decoders/library_host.h"
#include "os/image/image_decoder.h"

namespace {

os::DecodedImage* load(std::string_view name) { return os::DecodedImage::load(name).release(); }
void release(os::DecodedImage* image) { delete image; }
bool decode(std::string_view name, const os::ImageTarget& target) {
  return os::decode_image_file(name, target);
}

}  // namespace

// The exported table: a version, the table's size and the host attach function, then entries whose
// load hands ownership to the caller and whose release deletes it.
KORVO_DECODER_TABLE os::ImageDecoders korvo_image_decoders{
    {os::kDecoderTablesVersion, sizeof(os::ImageDecoders), os::attach_library_host},
    load,
    release,
    decode};
