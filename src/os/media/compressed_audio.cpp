#include "os/media/compressed_audio.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "base/fpu.h"
#include "os/media/media_input.h"
#include "os/process/threads.h"

namespace os {
namespace {

// MPEG audio files (layers 1 to 3) and ASF files; no other container is probed for.
constexpr const char* kDemuxers = "mp3,asf";
constexpr const char* kDecoders =
    "mp1,mp1float,mp2,mp2float,mp3,mp3float,wmav1,wmav2,wmapro,wmalossless,wmavoice,"
    "pcm_s16le,pcm_u16le,pcm_s8,pcm_u8";

struct DictionaryFree {
  void operator()(AVDictionary* d) const { av_dict_free(&d); }
};

int32_t channels_of(const Track& track) { return track.codec->ch_layout.nb_channels == 1 ? 1 : 2; }

}  // namespace

// The file's sound track, its decoder and the converter to the rate and channels wanted.
struct AudioDecoding {
  // Null when the file holds no sound track that may be decoded. A rate of 0 keeps the file's.
  static std::unique_ptr<AudioDecoding> open(const std::string& path, const RawLayout* raw,
                                             int32_t rate) {
    av_log_set_level(AV_LOG_QUIET);  // a damaged file is refused quietly, like a missing one
    auto d = std::make_unique<AudioDecoding>();
    d->path = path;
    d->rules.allowed = kDemuxers;
    d->rules.codecs = kDecoders;
    if (raw != nullptr) {
      if (raw->rate < kLowestSoundRate || raw->rate > kHighestSoundRate ||
          (raw->channels != 1 && raw->channels != 2) || (raw->bits != 8 && raw->bits != 16))
        return nullptr;
      const char* name =
          raw->bits == 8 ? (raw->isSigned ? "s8" : "u8") : (raw->isSigned ? "s16le" : "u16le");
      d->rules.allowed = name;
      d->rules.forced = av_find_input_format(name);
      AVDictionary* options = nullptr;
      const bool set =
          av_dict_set_int(&options, "sample_rate", raw->rate, 0) >= 0 &&
          av_dict_set(&options, "ch_layout", raw->channels == 2 ? "stereo" : "mono", 0) >= 0;
      d->options.reset(options);
      if (d->rules.forced == nullptr || !set) return nullptr;
      d->rules.options = options;
    }
    d->track = Track::open(Demuxer::open(path, d->rules), AVMEDIA_TYPE_AUDIO);
    if (!d->track) return nullptr;
    const AVCodecContext& c = *d->track->codec;
    if (c.sample_rate < kLowestSoundRate || c.sample_rate > kHighestSoundRate ||
        c.ch_layout.nb_channels < 1)
      return nullptr;
    d->rate = rate > 0 ? rate : c.sample_rate;
    d->channels = channels_of(*d->track);
    d->converter = std::make_unique<AudioConverter>(d->rate, d->channels);
    return d;
  }

  // Appends the next frames to `out`; false once the stream has ended, or failed, with what
  // was appended then the last of it.
  bool more(std::vector<int16_t>& out) {
    if (!track) return false;
    const bool going = track->next() && converter->convert(*track->frame, chunk);
    if (!going) converter->drain(chunk);
    out.insert(out.end(), chunk.begin(), chunk.end());
    return going;
  }

  // Back to the start. The file is read again from its first byte rather than sought in: after
  // a seek, MPEG audio decoders lose the first frames (their bit reservoir) and the encoder's
  // delay is no longer dropped, so the sound would not be the same.
  void rewind() {
    converter->reset();
    if (!track) return;  // the file could not be read again: the stream ends where it is
    const int fd = std::exchange(track->demuxer->fd, -1);
    track.reset();
    track = Track::open(Demuxer::open(fd, path, rules), AVMEDIA_TYPE_AUDIO);
  }

  std::string path;
  DemuxRules rules;
  std::unique_ptr<AVDictionary, DictionaryFree> options;
  std::unique_ptr<Track> track;
  int32_t rate = 0;
  int32_t channels = 0;
  std::unique_ptr<AudioConverter> converter;
  std::vector<int16_t> chunk;
};

std::optional<PcmBuffer> decode_compressed_file(const std::string& path) {
  fpu::DoublePrecision precision;
  try {
    std::unique_ptr<AudioDecoding> decoding = AudioDecoding::open(path, nullptr, 0);
    if (!decoding) return std::nullopt;
    PcmBuffer pcm;
    pcm.rate = decoding->rate;
    pcm.channels = decoding->channels;
    while (decoding->more(pcm.samples)) {
    }
    if (pcm.samples.empty()) return std::nullopt;
    return pcm;
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // a file too long to hold decoded
  }
}

CompressedStream::CompressedStream(int32_t rate, int32_t channels)
    : rate_(rate), channels_(channels) {}

std::shared_ptr<CompressedStream> CompressedStream::open(const std::string& path, int32_t rate,
                                                         const RawLayout* raw,
                                                         StreamBuffering buffering) {
  if (rate <= 0) return nullptr;
  fpu::DoublePrecision precision;
  try {
    std::unique_ptr<AudioDecoding> decoding = AudioDecoding::open(path, raw, rate);
    if (!decoding) return nullptr;
    std::shared_ptr<CompressedStream> s(new CompressedStream(rate, decoding->channels));
    const size_t ch = static_cast<size_t>(s->channels_);
    const size_t head = buffering.headFrames ? buffering.headFrames : static_cast<size_t>(rate) / 2;
    s->capacity_ = buffering.aheadFrames ? buffering.aheadFrames : static_cast<size_t>(rate);
    s->decoding_ = std::move(decoding);

    std::vector<int16_t> decoded;
    bool going = true;
    while (going && decoded.size() < head * ch) going = s->decoding_->more(decoded);
    if (decoded.empty()) return nullptr;
    if (!going) {
      // All of it fits in the beginning: there is nothing left to decode.
      s->head_ = std::move(decoded);
      s->headFrames_ = s->head_.size() / ch;
      s->ringStart_ = s->ringEnd_ = s->end_ = s->headFrames_;
      s->decoding_.reset();
      return s;
    }
    s->head_.assign(decoded.begin(), decoded.begin() + static_cast<ptrdiff_t>(head * ch));
    decoded.erase(decoded.begin(), decoded.begin() + static_cast<ptrdiff_t>(head * ch));
    s->headFrames_ = head;
    s->ringStart_ = s->ringEnd_ = head;
    s->ring_.resize(s->capacity_ * ch);
    s->feeder_ =
        start_thread("korvo-decode", [stream = s.get(), decoded = std::move(decoded)]() mutable {
          stream->feed(std::move(decoded));
        });
    return s;
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::system_error&) {
    return nullptr;  // no thread to decode with
  }
}

CompressedStream::~CompressedStream() {
  {
    std::lock_guard g(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (feeder_.joinable()) feeder_.join();
}

size_t CompressedStream::room() const {
  const uint64_t limit = std::max<uint64_t>(readAt_, headFrames_) + capacity_;
  return ringEnd_ < limit ? static_cast<size_t>(limit - ringEnd_) : 0;
}

void CompressedStream::feed(std::vector<int16_t> pending) {
  const size_t ch = static_cast<size_t>(channels_);
  size_t used = 0;  // samples of `pending` already in the ring
  size_t skip = 0;  // frames still to drop after starting again: the kept beginning
  uint32_t generation = 0;
  bool ended = false;
  std::unique_lock lock(lock_);
  for (;;) {
    if (stopping_) return;
    if (generation != generation_) {
      generation = generation_;
      lock.unlock();
      try {
        decoding_->rewind();
      } catch (const std::bad_alloc&) {
        // without its track the decoding has ended
      }
      pending.clear();
      used = 0;
      skip = headFrames_;
      ended = false;
      lock.lock();
      continue;
    }
    const size_t ready = (pending.size() - used) / ch;
    const size_t n = std::min(ready, room());
    if (n > 0) {
      for (size_t i = 0; i < n; ++i)
        std::copy_n(pending.data() + used + i * ch, ch,
                    ring_.data() + (ringEnd_ + i) % capacity_ * ch);
      used += n * ch;
      ringEnd_ += n;
      ringStart_ = std::max(ringStart_, ringEnd_ > capacity_ ? ringEnd_ - capacity_ : 0);
      changed_.notify_all();
      continue;
    }
    if (ready == 0 && ended && end_ == kUnknown) {
      end_ = ringEnd_;
      changed_.notify_all();
    }
    if (ready > 0 || ended || room() == 0) {
      changed_.wait(lock);
      continue;
    }
    lock.unlock();
    pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(used));
    used = 0;
    bool going = false;
    try {
      going = decoding_->more(pending);
    } catch (const std::bad_alloc&) {
      pending.clear();  // the stream ends here
    }
    const size_t dropped = std::min(skip, pending.size() / ch);
    pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(dropped * ch));
    skip -= dropped;
    lock.lock();
    ended = !going;
  }
}

size_t CompressedStream::read(int16_t* out, size_t frames) {
  const size_t ch = static_cast<size_t>(channels_);
  std::lock_guard g(lock_);
  const uint64_t before = readAt_;
  size_t done = 0;
  while (done < frames && readAt_ < end_) {
    const uint64_t p = readAt_;
    size_t n;
    if (p < headFrames_) {
      n = static_cast<size_t>(std::min<uint64_t>(frames - done, headFrames_ - p));
      std::copy_n(head_.data() + p * ch, n * ch, out + done * ch);
    } else if (p >= ringStart_ && p < ringEnd_) {
      const size_t at = static_cast<size_t>(p % capacity_);
      n = static_cast<size_t>(std::min<uint64_t>({frames - done, ringEnd_ - p, capacity_ - at}));
      std::copy_n(ring_.data() + at * ch, n * ch, out + done * ch);
    } else {
      // The decoding is behind: silence now, and the music goes on from here afterwards.
      std::fill_n(out + done * ch, (frames - done) * ch, int16_t{0});
      done = frames;
      break;
    }
    readAt_ += n;
    done += n;
  }
  if (readAt_ > headFrames_ && readAt_ != before) changed_.notify_all();
  return done;
}

void CompressedStream::rewind() {
  std::lock_guard g(lock_);
  readAt_ = 0;
  if (ringStart_ == headFrames_) return;  // the ring still follows on from the beginning
  ++generation_;
  ringStart_ = ringEnd_ = headFrames_;
  end_ = kUnknown;
  changed_.notify_all();
}

void CompressedStream::settle() {
  std::unique_lock lock(lock_);
  changed_.wait(lock, [this] { return stopping_ || end_ != kUnknown || room() == 0; });
}

PcmSource source_of(std::shared_ptr<CompressedStream> s) {
  PcmSource source;
  source.channels = s->channels();
  source.rate = s->rate();
  source.read = [s](int16_t* out, size_t frames) { return s->read(out, frames); };
  source.rewind = [s] { s->rewind(); };
  return source;
}

std::optional<PcmSource> open_compressed_stream(const std::string& path, int32_t rate,
                                                const RawLayout* raw) {
  std::shared_ptr<CompressedStream> s = CompressedStream::open(path, rate, raw);
  if (!s) return std::nullopt;
  return source_of(std::move(s));
}

}  // namespace os
