#pragma once
#include <cstdint>
#include <memory>
#include <string_view>

#include "os/ddraw/interface.h"

// Movie files decoded through ffmpeg's libraries, standing in for the platform's multimedia
// streams. The file's main video stream is decoded frame by frame into a surface; its main sound
// track, when it has one and the sound system's output is open, plays through that output as a
// stream from the moment the movie runs. Only the named file is read: a movie file that names
// other files, devices or network addresses (playlists, references) gets none of them opened.
// Program thread only; the sound track is decoded on the output thread.
namespace os {

class MovieStream {
 public:
  // The file named as a program names it (resolved by os::resolve_path), to be decoded into
  // surfaces of the layout `format`. Null, with nothing left open, for a file that is missing or
  // not a regular file, that no demuxer recognises, without a video stream of a known size that
  // a decoder can read, and for a layout that the converter cannot write (8-bit palettes).
  // A sound track that cannot be decoded leaves the movie silent.
  static std::unique_ptr<MovieStream> open(std::string_view name, const DDPixelFormat& format);
  // Stops the sound track.
  ~MovieStream();
  MovieStream(const MovieStream&) = delete;
  MovieStream& operator=(const MovieStream&) = delete;

  int32_t width() const;
  int32_t height() const;

  // Starts the movie's clock and its sound track; once.
  void run();
  // Waits until the next frame is due by the movie's clock (a frame never waits more than a
  // second), then decodes it into `target`, scaled to the movie's size when the file changes its
  // frame size. False, with the surface untouched, at the end of the video stream, on any
  // error reading or decoding it and for a target not of the movie's size and layout; once
  // false, always false. Frames are never skipped: a late caller gets the next one at once.
  [[nodiscard]] bool update(Surface& target);

 private:
  struct State;
  explicit MovieStream(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace os
