/*
 * Opens a regular file through an I/O context tied to its descriptor, so the demuxer reads and
 * seeks only through read_file and seek_file, and any further open it tries fails. Demuxer::open
 * checks the descriptor, builds the I/O and format contexts, copies the permitted demuxer and
 * decoder lists, then probes the file. Track::open picks the best stream of one kind, discards the
 * rest and opens its decoder under the same decoder list. Track::next feeds packets to that
 * decoder until a frame comes out, and AudioConverter turns each frame into 16-bit samples at one
 * rate and channel count.
 */
#include "os/media/media_input.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

namespace os {
namespace {

// Plausible sound: channel counts and frame lengths beyond these are damaged data.
constexpr int kMostChannels = 64;  // the resampler's own limit
constexpr int kLongestFrame = 1 << 20;

// The file's bytes reach the demuxer only through these; nothing else can be opened.
int read_file(void* fd, uint8_t* buffer, int size) {
  // Reads interrupted by a signal are retried; a read of zero bytes becomes end of file, so the
  // demuxer stops instead of asking again.
  for (;;) {
    const ssize_t got = ::read(*static_cast<int*>(fd), buffer, static_cast<size_t>(size));
    if (got > 0) return static_cast<int>(got);
    if (got == 0) return AVERROR_EOF;
    if (errno != EINTR) return AVERROR(errno);
  }
}

int64_t seek_file(void* fd, int64_t offset, int whence) {
  const int file = *static_cast<int*>(fd);
  // With AVSEEK_SIZE the demuxer asks for the file's size, not for a move; fstat answers without
  // moving the offset.
  if ((whence & AVSEEK_SIZE) != 0) {
    struct stat st;
    return fstat(file, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
  }
  // AVSEEK_FORCE is masked off because lseek would not accept it in whence.
  const off_t at = lseek(file, offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

// Installed as io_open, so each attempt by a demuxer to open another resource fails with EPERM.
int refuse_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

}  // namespace

Demuxer::~Demuxer() {
  if (format != nullptr) avformat_close_input(&format);  // leaves our I/O context alone
  if (io != nullptr) {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
  // The descriptor belongs to the demuxer; a caller that wants to keep it must swap fd for -1
  // before destruction.
  if (fd >= 0) ::close(fd);
}

std::unique_ptr<Demuxer> Demuxer::open(const std::string& path, const DemuxRules& rules) {
  // Not blocking, so that a FIFO is refused rather than waited on.
  return open(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), path, rules);
}

std::unique_ptr<Demuxer> Demuxer::open(int fd, const std::string& path, const DemuxRules& rules) {
  constexpr int kBufferBytes = 32768;
  // Allocated without throwing, so the descriptor handed in is still closed when allocation fails.
  std::unique_ptr<Demuxer> d(new (std::nothrow) Demuxer);
  if (!d) {
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  d->fd = fd;
  struct stat st;
  // From here on every early return closes the descriptor through the destructor; seeking to 0
  // lets a reused descriptor be read again from its first byte.
  if (d->fd < 0 || fstat(d->fd, &st) != 0 || !S_ISREG(st.st_mode) || lseek(d->fd, 0, SEEK_SET) != 0)
    return nullptr;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferBytes));
  if (buffer == nullptr) return nullptr;
  // The opaque pointer is the address of the fd field, which stays valid because the Demuxer is on
  // the heap and cannot be copied.
  d->io = avio_alloc_context(buffer, kBufferBytes, 0, &d->fd, read_file, nullptr, seek_file);
  if (d->io == nullptr) {
    av_free(buffer);
    return nullptr;
  }
  d->format = avformat_alloc_context();
  if (d->format == nullptr) return nullptr;
  d->format->pb = d->io;
  d->format->io_open = refuse_open;  // playlists and references stay unread
  // Each list is duplicated with av_strdup because the format context frees its whitelist strings
  // itself.
  for (auto [list, field] : {std::pair{rules.allowed, &d->format->format_whitelist},
                             std::pair{rules.codecs, &d->format->codec_whitelist}}) {
    if (list == nullptr) continue;
    *field = av_strdup(list);
    if (*field == nullptr) return nullptr;
  }
  AVDictionary* options = nullptr;
  if (rules.options != nullptr && av_dict_copy(&options, rules.options, 0) < 0) {
    av_dict_free(&options);
    return nullptr;
  }
  // The dictionary is a copy, so rules.options is left unchanged and can be used again when the
  // file is reopened.
  const int opened = avformat_open_input(&d->format, path.c_str(), rules.forced, &options);
  av_dict_free(&options);
  if (opened < 0) return nullptr;  // the context is freed already
  if (avformat_find_stream_info(d->format, nullptr) < 0) return nullptr;
  return d;
}

std::unique_ptr<Track> Track::open(const std::string& path, AVMediaType type) {
  return open(Demuxer::open(path), type);
}

std::unique_ptr<Track> Track::open(std::unique_ptr<Demuxer> demuxer, AVMediaType type) {
  auto t = std::make_unique<Track>();
  t->demuxer = std::move(demuxer);
  // The packet and the frame are allocated by member initialisers; a failed allocation shows up as
  // null here.
  if (!t->demuxer || !t->packet || !t->frame) return nullptr;
  AVFormatContext* f = t->demuxer->format;
  const int index = av_find_best_stream(f, type, -1, -1, nullptr, 0);
  if (index < 0) return nullptr;
  // Discarded streams yield no packets, and next also skips any packet from another stream.
  for (unsigned i = 0; i < f->nb_streams; ++i)
    if (static_cast<int>(i) != index) f->streams[i]->discard = AVDISCARD_ALL;
  t->stream = f->streams[index];
  const AVCodec* decoder = avcodec_find_decoder(t->stream->codecpar->codec_id);
  if (decoder == nullptr) return nullptr;
  t->codec.reset(avcodec_alloc_context3(decoder));
  if (!t->codec || avcodec_parameters_to_context(t->codec.get(), t->stream->codecpar) < 0)
    return nullptr;
  t->codec->thread_count = 1;  // no threads of the library's own
  // The decoder gets its own copy of the decoder list, so it keeps to the same names as the
  // demuxer.
  if (f->codec_whitelist != nullptr) {
    t->codec->codec_whitelist = av_strdup(f->codec_whitelist);
    if (t->codec->codec_whitelist == nullptr) return nullptr;
  }
  if (avcodec_open2(t->codec.get(), decoder, nullptr) < 0) return nullptr;
  return t;
}

bool Track::next() {
  for (;;) {
    const int got = avcodec_receive_frame(codec.get(), frame.get());
    if (got == 0) return true;
    // After draining, EAGAIN can no longer mean "send more"; any error ends the stream, as does
    // the EOF that follows the last held frame.
    if (got != AVERROR(EAGAIN) || draining) return false;
    if (av_read_frame(demuxer->format, packet.get()) < 0) {
      draining = true;  // what the decoder still holds, then the end
      // A null packet asks the decoder to give up the frames it still holds.
      if (avcodec_send_packet(codec.get(), nullptr) < 0) return false;
      continue;
    }
    const int sent =
        packet->stream_index == stream->index ? avcodec_send_packet(codec.get(), packet.get()) : 0;
    av_packet_unref(packet.get());
    if (sent < 0) return false;
  }
}

void Track::rewind() {
  // The seek goes backward to a point at or before the stream's start time, and the flush drops
  // frames decoded before the seek.
  const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  av_seek_frame(demuxer->format, stream->index, start, AVSEEK_FLAG_BACKWARD);
  avcodec_flush_buffers(codec.get());
  draining = false;
}

bool AudioConverter::convert(const AVFrame& f, std::vector<int16_t>& out) {
  out.clear();
  // A frame with no samples converts to nothing and is not an error.
  if (f.nb_samples <= 0) return true;
  if (f.nb_samples > kLongestFrame || f.sample_rate < kLowestSoundRate ||
      f.sample_rate > kHighestSoundRate || f.ch_layout.nb_channels < 1 ||
      f.ch_layout.nb_channels > kMostChannels ||
      av_get_bytes_per_sample(static_cast<AVSampleFormat>(f.format)) <= 0 ||
      f.extended_data == nullptr)
    return false;
  // When the format, rate or layout changes, for instance from 44100 Hz to 48000 Hz mid-file, the
  // resampler is rebuilt and the frames it held back are lost.
  if (!resampler_ || f.format != inFormat_ || f.sample_rate != inRate_ ||
      av_channel_layout_compare(&f.ch_layout, &inLayout_) != 0) {
    if (!configure(f)) return false;
  }
  // This bound covers the input plus what the resampler holds, so one call can write everything it
  // produces.
  const int room = swr_get_out_samples(resampler_.get(), f.nb_samples);
  return run(const_cast<const uint8_t**>(f.extended_data), f.nb_samples, room, out);
}

void AudioConverter::drain(std::vector<int16_t>& out) {
  out.clear();
  if (!resampler_) return;
  const int room = swr_get_out_samples(resampler_.get(), 0);
  if (room > 0) (void)run(nullptr, 0, room, out);  // a failed drain leaves `out` empty
}

bool AudioConverter::run(const uint8_t** in, int inFrames, int room, std::vector<int16_t>& out) {
  // At least one frame, so the buffer is never empty; for example, room 1153 in stereo gives 2306
  // samples, and a result of 1152 frames trims it to 2304.
  room = std::max(room, 1);
  out.resize(static_cast<size_t>(room) * channels_);
  uint8_t* to = reinterpret_cast<uint8_t*>(out.data());
  const int got = swr_convert(resampler_.get(), &to, room, in, inFrames);
  out.resize(got > 0 ? static_cast<size_t>(got) * channels_ : 0);
  return got >= 0;
}

bool AudioConverter::configure(const AVFrame& f) {
  resampler_.reset();
  av_channel_layout_uninit(&inLayout_);
  // The frame's own layout is stored, even an unspecified one, so the comparison in convert
  // matches the next frame with the same layout.
  if (av_channel_layout_copy(&inLayout_, &f.ch_layout) < 0) return false;
  inFormat_ = f.format;
  inRate_ = f.sample_rate;
  AVChannelLayout in{}, out{};
  // A layout that gives only a count has no channel positions to mix from, so the default layout
  // for that count is used.
  if (f.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&in, f.ch_layout.nb_channels);
  else if (av_channel_layout_copy(&in, &f.ch_layout) < 0)
    return false;
  av_channel_layout_default(&out, channels_);
  SwrContext* swr = nullptr;
  const bool made =
      swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, rate_, &in,
                          static_cast<AVSampleFormat>(f.format), f.sample_rate, 0, nullptr) >= 0;
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  resampler_.reset(swr);
  // On failure resampler_ is left null, so the next convert tries configure again.
  if (made && swr_init(swr) >= 0) return true;
  resampler_.reset();
  return false;
}

}  // namespace os
