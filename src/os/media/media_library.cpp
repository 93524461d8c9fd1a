// The media library's table (korvo-media.so).
#include "os/media/compressed_audio.h"
#include "os/decoders/decoder_tables.h"
#include "os/decoders/library_host.h"
#include "os/media/movie_decoder.h"

namespace {

// Each of these forwards one entry of the table below to the compressed-audio or movie code.
std::optional<os::PcmSource> open_sound_stream(const std::string& path, int32_t rate,
                                               const os::RawLayout* raw) {
  return os::open_compressed_stream(path, rate, raw);
}
os::MovieStream* open_movie(std::string_view name, const os::DDPixelFormat& format) {
  // release() hands the owning pointer to the table's caller, or null when the open fails;
  // close_movie is where it is deleted again.
  return os::MovieStream::open(name, format).release();
}
void close_movie(os::MovieStream* movie) { delete movie; }
// The size is that of the file's video stream, fixed when the movie was opened.
int32_t movie_width(const os::MovieStream& movie) { return movie.width(); }
int32_t movie_height(const os::MovieStream& movie) { return movie.height(); }
void run_movie(os::MovieStream& movie) { movie.run(); }
bool update_movie(os::MovieStream& movie, os::Surface& target) { return movie.update(target); }

}  // namespace

// clang-format off
KORVO_DECODER_TABLE os::MediaDecoders korvo_media_decoders{
    {os::kDecoderTablesVersion, sizeof(os::MediaDecoders), os::attach_library_host},
    os::decode_compressed_file,
    open_sound_stream, open_movie, close_movie, movie_width, movie_height, run_movie,
    update_movie};
// clang-format on
