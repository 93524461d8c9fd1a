#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "os/decoders/decoder_tables.h"
#include "os/decoders/decoded_sound.h"

// The decoders as the rest of the runtime reaches them: each through its decoder library, opened
// on the first call. Where a library cannot be opened, every call of its decoders refuses the
// file as a decoder refuses a file it cannot read (the reason goes to standard error once).
namespace os {

// What the libraries get of the runtime: installed by the platform before the first library is
// opened (a library opened without it is refused).
void set_decoder_host(const DecoderHost* host);
const DecoderHost* installed_decoder_host();

// The table that the library exports, checked against this build's version and the table's
// size; null when the library is missing, cannot be loaded or is of another build. The library is
// looked for beside the executable first, then by the dynamic loader's search (the build tree's
// executables search the build's own folder of libraries); it stays loaded, attached to the
// installed host.
const void* open_decoder_table(const DecoderLibrary& library, uint32_t size);

struct ImageRelease {
  void operator()(DecodedImage* image) const;
};
using ImagePtr = std::unique_ptr<DecodedImage, ImageRelease>;

// DecodedImage::load and decode_image_file, through the image library.
ImagePtr load_image(std::string_view name);
bool decode_image(std::string_view name, const ImageTarget& target);

// decode_compressed_file and open_compressed_stream, through the media library.
std::optional<PcmBuffer> decode_compressed_sound(const std::string& path);
std::optional<PcmSource> open_compressed_sound(const std::string& path, int32_t rate,
                                               const RawLayout* raw = nullptr);

// open_song, through the music library.
std::optional<SongSource> load_song(const std::string& path, int32_t rate);

// A MovieStream in the media library.
class MovieFile {
 public:
  // As MovieStream::open.
  static std::unique_ptr<MovieFile> open(std::string_view name, const DDPixelFormat& format);
  ~MovieFile();
  MovieFile(const MovieFile&) = delete;
  MovieFile& operator=(const MovieFile&) = delete;

  int32_t width() const;
  int32_t height() const;
  // As MovieStream::run and MovieStream::update.
  void run();
  [[nodiscard]] bool update(Surface& target);

 private:
  MovieFile(const MediaDecoders* library, MovieStream* stream)
      : library_(library), stream_(stream) {}
  const MediaDecoders* library_;
  MovieStream* stream_;
};

}  // namespace os
