#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "os/com/hresult.h"
#include "os/decoders/decoded_sound.h"

// The decoder libraries: the image readers (over libpng and libjpeg), the code over ffmpeg's
// libraries and the code over libxmp and FluidSynth are each built into a shared object of its
// own, beside the executable, and opened when a program first loads an image, a compressed sound
// or movie, or a song. A program that never does never loads those libraries and their
// dependencies. Each exports one table of its entry points;
// the runtime takes only a table of its own build's version and size.
namespace os {

class DecodedImage;
class MovieStream;
class Surface;
struct DDPixelFormat;
struct DDSurfaceDesc;
struct FSOUND_STREAM;
struct Rect;

inline constexpr uint32_t kDecoderTablesVersion = 2;

// What a library takes from the runtime that opens it: the path resolver, the sound system (a
// movie's sound track) and surface locks (a movie's frames). Handed over once the library is open.
struct DecoderHost {
  std::string (*resolvePath)(std::string_view name);
  FSOUND_STREAM* (*openSourceStream)(PcmSource source);
  int32_t (*playStream)(int32_t channel, FSOUND_STREAM* stream);
  bool (*closeStream)(FSOUND_STREAM* stream);
  HRESULT (*lockSurface)(Surface& surface, const Rect* rect, DDSurfaceDesc* desc, uint32_t flags);
  HRESULT (*unlockSurface)(Surface& surface, const Rect* rect);
};

// How every table begins: its build's version and its size, then where the runtime hands the
// library its host.
struct DecoderTableHead {
  uint32_t version;
  uint32_t size;
  void (*attach)(const DecoderHost* host);
};

// A library's file name and the name of the table it exports.
struct DecoderLibrary {
  const char* file;
  const char* entry;
};

// Where an image file is decoded to: pixels of 4 bytes (blue, green, red and a fourth byte).
struct ImageTarget {
  // Room for a picture of this size, asked for once when the decoder knows the size: the first
  // pixel of the top row, with the distance in pixels from each row to the next one down in
  // *stride; null when there is none, which fails the load.
  uint32_t* (*place)(void* context, int32_t width, int32_t height, ptrdiff_t* stride);
  void* context;
  // The value of every pixel's fourth byte once the picture is decoded; -1 keeps the file's
  // alpha (0xFF where it has none).
  int32_t fourth;
};

// Image files.
struct ImageDecoders {
  DecoderTableHead head;
  DecodedImage* (*load)(std::string_view name);
  void (*release)(DecodedImage* image);
  // The file decoded into the room the target places; false when it cannot be (what was placed
  // is then left partly written).
  bool (*decode)(std::string_view name, const ImageTarget& target);
};
inline constexpr DecoderLibrary kImageLibrary{"korvo-images.so", "korvo_image_decoders"};

// Compressed sound and movies through ffmpeg's libraries.
struct MediaDecoders {
  DecoderTableHead head;
  std::optional<PcmBuffer> (*decodeSound)(const std::string& path);
  std::optional<PcmSource> (*openSoundStream)(const std::string& path, int32_t rate,
                                              const RawLayout* raw);
  MovieStream* (*openMovie)(std::string_view name, const DDPixelFormat& format);
  void (*closeMovie)(MovieStream* movie);
  int32_t (*movieWidth)(const MovieStream& movie);
  int32_t (*movieHeight)(const MovieStream& movie);
  void (*runMovie)(MovieStream& movie);
  bool (*updateMovie)(MovieStream& movie, Surface& target);
};
inline constexpr DecoderLibrary kMediaLibrary{"korvo-media.so", "korvo_media_decoders"};

// Songs through libxmp and FluidSynth.
struct MusicDecoders {
  DecoderTableHead head;
  std::optional<SongSource> (*openSong)(const std::string& path, int32_t rate);
};
inline constexpr DecoderLibrary kMusicLibrary{"korvo-music.so", "korvo_music_decoders"};

}  // namespace os

// How a library exports its table.
#define KORVO_DECODER_TABLE extern "C" __attribute__((visibility("default"))) const
