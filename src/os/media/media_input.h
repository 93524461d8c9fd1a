#pragma once
// Media files read through ffmpeg's demuxers and decoders, shared by movies and compressed
// sound. The demuxer reads the file only through the descriptor opened here: it can open no
// other file, device or network address (playlists and references stay unread).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace os {

struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ResamplerFree {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFree>;

// Plausible sound rates: beyond these a file is damaged.
inline constexpr int kLowestSoundRate = 1000;
inline constexpr int kHighestSoundRate = 384000;

// Which demuxers and decoders may read a file: any (movies), only the named ones, or one
// demuxer given outright with its options (headerless data, which no demuxer can recognise).
struct DemuxRules {
  const char* allowed = nullptr;  // comma-separated demuxer names; null: any
  const char* codecs = nullptr;   // comma-separated decoder names; null: any
  const AVInputFormat* forced = nullptr;
  const AVDictionary* options = nullptr;
};

// One reading of the file: its descriptor, the I/O context over it and the demuxer.
struct Demuxer {
  int fd = -1;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;

  Demuxer() = default;
  Demuxer(const Demuxer&) = delete;
  Demuxer& operator=(const Demuxer&) = delete;
  ~Demuxer();

  // Null, with nothing left open, for a file that is missing or not a regular file and for
  // one that no permitted demuxer reads.
  static std::unique_ptr<Demuxer> open(const std::string& path, const DemuxRules& rules = {});
  // The same over a descriptor already open, read again from its start; it is the demuxer's
  // from now on (closed on failure). `name` is the file's, for the demuxers that look at it.
  static std::unique_ptr<Demuxer> open(int fd, const std::string& name, const DemuxRules& rules);
};

// The best stream of one kind in a demuxer of its own, with its decoder.
struct Track {
  std::unique_ptr<Demuxer> demuxer;
  AVStream* stream = nullptr;
  CodecPtr codec;
  PacketPtr packet{av_packet_alloc()};
  FramePtr frame{av_frame_alloc()};
  bool draining = false;

  static std::unique_ptr<Track> open(const std::string& path, AVMediaType type);
  static std::unique_ptr<Track> open(std::unique_ptr<Demuxer> demuxer, AVMediaType type);

  // The next decoded frame into `frame`. False at the end of the stream and on a decoding error;
  // a file that cannot be read further ends like one that is complete.
  [[nodiscard]] bool next();
  void rewind();
};

// Decoded sound frames of any sample format, layout and rate converted to 16-bit frames at one
// rate, mono or stereo (more channels are mixed down). The file may change its format between
// frames; the converter follows.
class AudioConverter {
 public:
  AudioConverter(int32_t rate, int32_t channels) : rate_(rate), channels_(channels) {}
  AudioConverter(const AudioConverter&) = delete;
  AudioConverter& operator=(const AudioConverter&) = delete;
  ~AudioConverter() { av_channel_layout_uninit(&inLayout_); }

  // The frame's sound in `out`, replacing what was there (it may be empty: the resampler keeps
  // a few frames back). False for a frame that is not plausible sound or cannot be converted.
  [[nodiscard]] bool convert(const AVFrame& f, std::vector<int16_t>& out);
  // What the resampler still holds, at the end of the stream, in `out`.
  void drain(std::vector<int16_t>& out);
  // Forgets the frames held back, before the stream starts again.
  void reset() { resampler_.reset(); }

 private:
  [[nodiscard]] bool configure(const AVFrame& f);
  [[nodiscard]] bool run(const uint8_t** in, int inFrames, int room, std::vector<int16_t>& out);

  int32_t rate_;
  int32_t channels_;
  ResamplerPtr resampler_;
  int inFormat_ = -1;
  int inRate_ = 0;
  AVChannelLayout inLayout_{};
};

}  // namespace os
