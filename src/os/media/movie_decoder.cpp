#include "os/media/movie_decoder.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/fpu.h"
#include "os/media/media_input.h"
#include "os/decoders/decoded_sound.h"
#include "os/decoders/decoder_host.h"
#include "os/sound/sound_system.h"

namespace os {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLongestWait = std::chrono::seconds(1);
constexpr int64_t kDefaultFrameMicros = 40000;  // 25 frames a second, for frames without times

struct ScalerFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// A movie's sound track as 16-bit frames at its own rate, mono or stereo (more channels are
// mixed down to two). Read on the sound system's output thread, under its lock.
class SoundTrack {
 public:
  static std::shared_ptr<SoundTrack> open(const std::string& path) {
    std::unique_ptr<Track> track = Track::open(path, AVMEDIA_TYPE_AUDIO);
    if (!track) return nullptr;
    const int32_t rate = track->codec->sample_rate;
    const int channels = track->codec->ch_layout.nb_channels;
    if (rate <= 0 || channels <= 0) return nullptr;
    return std::make_shared<SoundTrack>(std::move(track), rate, channels == 1 ? 1 : 2);
  }
  SoundTrack(std::unique_ptr<Track> track, int32_t rate, int32_t channels)
      : channels(channels), rate(rate), track_(std::move(track)), converter_(rate, channels) {}

  size_t read(int16_t* out, size_t frames) {
    if (rewindDue_) {
      rewindDue_ = false;
      track_->rewind();
      converter_.reset();
    }
    const size_t ch = static_cast<size_t>(channels);
    size_t done = 0;
    while (done < frames && !ended_) {
      const size_t ready = (pending_.size() - used_) / ch;
      if (ready == 0) {
        used_ = 0;
        ended_ = !track_->next() || !converter_.convert(*track_->frame, pending_);
        continue;
      }
      const size_t n = std::min(ready, frames - done);
      std::copy_n(pending_.data() + used_, n * ch, out + done * ch);
      used_ += n * ch;
      done += n;
    }
    atStart_ = atStart_ && done == 0;
    return done;
  }

  // The seek waits for the next read: the mixer also rewinds a stream that is about to go.
  void rewind() {
    if (atStart_) return;
    atStart_ = true;
    rewindDue_ = true;
    ended_ = false;
    pending_.clear();
    used_ = 0;
  }

  const int32_t channels;
  const int32_t rate;

 private:
  std::unique_ptr<Track> track_;
  AudioConverter converter_;
  std::vector<int16_t> pending_;  // converted samples; those before `used_` are played
  size_t used_ = 0;
  bool atStart_ = true;
  bool rewindDue_ = false;
  bool ended_ = false;
};

// The converter's name for a surface layout; AV_PIX_FMT_NONE for one it cannot write.
AVPixelFormat layout_of(const DDPixelFormat& f) {
  static const struct {
    uint32_t bits, r, g, b, a;
    AVPixelFormat layout;
  } kLayouts[] = {
      {32, 0xFF0000, 0xFF00, 0xFF, 0, AV_PIX_FMT_BGR0},
      {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, AV_PIX_FMT_BGRA},
      {32, 0xFF, 0xFF00, 0xFF0000, 0, AV_PIX_FMT_RGB0},
      {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, AV_PIX_FMT_RGBA},
      {24, 0xFF0000, 0xFF00, 0xFF, 0, AV_PIX_FMT_BGR24},
      {24, 0xFF, 0xFF00, 0xFF0000, 0, AV_PIX_FMT_RGB24},
      {16, 0xF800, 0x07E0, 0x001F, 0, AV_PIX_FMT_RGB565LE},
      {16, 0x001F, 0x07E0, 0xF800, 0, AV_PIX_FMT_BGR565LE},
      {16, 0x7C00, 0x03E0, 0x001F, 0, AV_PIX_FMT_RGB555LE},
      {16, 0x001F, 0x03E0, 0x7C00, 0, AV_PIX_FMT_BGR555LE},
  };
  for (const auto& l : kLayouts)
    if (f.rgbBitCount == l.bits && f.rBitMask == l.r && f.gBitMask == l.g && f.bBitMask == l.b &&
        f.rgbAlphaBitMask == l.a)
      return sws_isSupportedOutput(l.layout) ? l.layout : AV_PIX_FMT_NONE;
  return AV_PIX_FMT_NONE;
}

bool same_layout(const DDPixelFormat& a, const DDPixelFormat& b) {
  return a.rgbBitCount == b.rgbBitCount && a.rBitMask == b.rBitMask && a.gBitMask == b.gBitMask &&
         a.bBitMask == b.bBitMask && a.rgbAlphaBitMask == b.rgbAlphaBitMask;
}

}  // namespace

struct MovieStream::State {
  std::unique_ptr<Track> video;
  std::shared_ptr<SoundTrack> sound;  // until run() hands it to the sound system
  FSOUND_STREAM* soundStream = nullptr;
  DDPixelFormat format{};
  AVPixelFormat layout = AV_PIX_FMT_NONE;
  int32_t width = 0;
  int32_t height = 0;
  // The frame in the target layout at the movie's size. The converter writes only here, in a
  // buffer padded as it likes; whole rows are copied to the surface from here.
  FramePtr converted{av_frame_alloc()};
  std::unique_ptr<SwsContext, ScalerFree> scaler;
  int64_t frameMicros = kDefaultFrameMicros;
  Clock::time_point start = Clock::now();
  int64_t firstPts = AV_NOPTS_VALUE;
  int64_t lastOffset = -kDefaultFrameMicros;  // microseconds after the first frame
  bool running = false;
  bool ended = false;

  // The decoded frame in `converted`; false for a frame the converter cannot read.
  bool convert() {
    const AVFrame& f = *video->frame;
    const auto from = static_cast<AVPixelFormat>(f.format);
    if (f.width <= 0 || f.height <= 0 || !sws_isSupportedInput(from)) return false;
    // The fast method converts RGB frames to 16-bit layouts by plain truncation; the others
    // dither them. It scales well enough for the rare file that changes its frame size.
    scaler.reset(sws_getCachedContext(scaler.release(), f.width, f.height, from, width, height,
                                      layout, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
    return scaler && sws_scale(scaler.get(), f.data, f.linesize, 0, f.height, converted->data,
                               converted->linesize) == height;
  }

  // Sleeps until the decoded frame is due, counting from the first frame's time.
  void waitForFrame() {
    const AVFrame& f = *video->frame;
    int64_t offset = lastOffset + frameMicros;
    if (f.best_effort_timestamp != AV_NOPTS_VALUE) {
      if (firstPts == AV_NOPTS_VALUE) firstPts = f.best_effort_timestamp;
      offset = av_rescale_q(f.best_effort_timestamp - firstPts, video->stream->time_base,
                            AVRational{1, 1000000});
    }
    lastOffset = offset;
    Clock::time_point due = start + std::chrono::microseconds(offset);
    const Clock::time_point now = Clock::now();
    if (due - now > kLongestWait) {
      // A gap in the file's times: the clock moves on so that the frames after it keep pace.
      start -= due - now - kLongestWait;
      due = now + kLongestWait;
    }
    if (due > now) std::this_thread::sleep_until(due);
  }

  bool copyTo(Surface& target) {
    DDSurfaceDesc desc{};
    if (decoder_host().lockSurface(target, nullptr, &desc, DDLOCK_WAIT) != DD_OK) return false;
    const size_t rowBytes = static_cast<size_t>(width) * (format.rgbBitCount / 8);
    auto* to = static_cast<uint8_t*>(desc.surface);
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(to + static_cast<ptrdiff_t>(y) * desc.pitch,
                  converted->data[0] + static_cast<ptrdiff_t>(y) * converted->linesize[0],
                  rowBytes);
    (void)decoder_host().unlockSurface(target, nullptr);  // locked above
    return true;
  }
};

MovieStream::MovieStream(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<MovieStream> MovieStream::open(std::string_view name, const DDPixelFormat& format) {
  const std::string path = decoder_host().resolvePath(name);
  if (path.empty()) return nullptr;
  // The libraries compute in floating point; the program's 24-bit setting would cost them.
  fpu::DoublePrecision precision;
  av_log_set_level(AV_LOG_QUIET);  // a damaged file is refused quietly, like a missing one
  auto s = std::make_unique<State>();
  s->format = format;
  s->layout = layout_of(format);
  if (s->layout == AV_PIX_FMT_NONE || !s->converted) return nullptr;
  s->video = Track::open(path, AVMEDIA_TYPE_VIDEO);
  if (!s->video) return nullptr;
  s->width = s->video->codec->width;
  s->height = s->video->codec->height;
  if (s->width <= 0 || s->height <= 0) return nullptr;
  s->converted->format = s->layout;
  s->converted->width = s->width;
  s->converted->height = s->height;
  if (av_frame_get_buffer(s->converted.get(), 0) < 0) return nullptr;
  const AVRational rate = s->video->stream->avg_frame_rate;
  if (rate.num > 0 && rate.den > 0) s->frameMicros = av_rescale(1000000, rate.den, rate.num);
  if (av_find_best_stream(s->video->demuxer->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0)
    s->sound = SoundTrack::open(path);
  return std::unique_ptr<MovieStream>(new MovieStream(std::move(s)));
}

MovieStream::~MovieStream() {
  fpu::DoublePrecision precision;
  if (state_->soundStream != nullptr)
    (void)decoder_host().closeStream(state_->soundStream);  // ours
  state_.reset();
}

int32_t MovieStream::width() const { return state_->width; }
int32_t MovieStream::height() const { return state_->height; }

void MovieStream::run() {
  State& s = *state_;
  if (s.running) return;
  fpu::DoublePrecision precision;
  s.running = true;
  s.start = Clock::now();
  std::shared_ptr<SoundTrack> track = std::move(s.sound);
  if (!track) return;
  PcmSource source;
  source.channels = track->channels;
  source.rate = track->rate;
  source.read = [track](int16_t* out, size_t frames) { return track->read(out, frames); };
  source.rewind = [track] { track->rewind(); };
  const DecoderHost& host = decoder_host();
  s.soundStream = host.openSourceStream(std::move(source));
  // Without an output or a free voice the movie plays silently.
  if (s.soundStream != nullptr && host.playStream(FSOUND_FREE, s.soundStream) < 0) {
    (void)host.closeStream(s.soundStream);  // opened just above
    s.soundStream = nullptr;
  }
}

bool MovieStream::update(Surface& target) {
  State& s = *state_;
  if (s.ended) return false;
  fpu::DoublePrecision precision;
  const bool fits = target.width() == s.width && target.height() == s.height &&
                    same_layout(target.pixelFormat(), s.format);
  if (!fits || !s.video->next() || !s.convert()) {
    s.ended = true;
    return false;
  }
  s.waitForFrame();
  if (!s.copyTo(target)) s.ended = true;
  return !s.ended;
}

}  // namespace os
