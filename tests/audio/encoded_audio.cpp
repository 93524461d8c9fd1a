/*
 * Writes a square-wave tone to a file through an FFmpeg encoder and muxer. write_tone picks the
 * first sample format the encoder offers that put can fill, sets up the codec and output contexts
 * and writes the header. It then fills frame after frame with tone_at samples, sends each frame to
 * the encoder and has Encoder::drain pass the ready packets to the muxer, flushes with a null
 * frame and writes the trailer. Encoder owns every FFmpeg object, so each early false return still
 * frees them.
 */
#include "encoded_audio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>

namespace encoded_audio {
namespace {

// The frame and packet are allocated at construction, and write_tone checks them for null; the
// destructor closes the file only when a format context exists, since pb belongs to it.
struct Encoder {
  AVCodecContext* codec = nullptr;
  AVFormatContext* format = nullptr;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  AVStream* stream = nullptr;
  ~Encoder() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    if (format != nullptr) {
      avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  // Every packet the encoder has ready into the file.
  bool drain() {
    for (;;) {
      // EAGAIN means the encoder wants more input, and EOF comes after the flush; both end a
      // successful drain.
      const int got = avcodec_receive_packet(codec, packet);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
      if (got < 0) return false;
      // Packets carry the codec's 1/rate time base, while the stream's may have been changed by
      // the muxer when the header was written.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(format, packet) < 0) return false;
    }
  }
};

// Sample `i` of channel `c` of the tone, -1 or 1 times the level.
double tone_at(const Tone& t, int64_t i) {
  // At 22050 Hz, i × 882 / 22050 moves up by one every 25 samples, so each half period is 25
  // samples, and 441 full periods fit in a second.
  const int64_t halfPeriods = i * 2 * kToneHz / t.rate;
  return (halfPeriods % 2 ? -1.0 : 1.0) * kToneLevel / 32768.0;
}

void put(AVFrame& f, int channel, int index, double x, int channels) {
  // The level 12000 / 32768 scaled back by 32768 gives 12000; S32P multiplies by 65536, so it
  // keeps the same relative level.
  const auto s16 = static_cast<int16_t>(x * 32768.0);
  switch (f.format) {
    case AV_SAMPLE_FMT_S16:
      reinterpret_cast<int16_t*>(f.data[0])[index * channels + channel] = s16;
      break;
    case AV_SAMPLE_FMT_S16P: reinterpret_cast<int16_t*>(f.data[channel])[index] = s16; break;
    case AV_SAMPLE_FMT_S32P:
      reinterpret_cast<int32_t*>(f.data[channel])[index] = s16 * 65536;
      break;
    case AV_SAMPLE_FMT_FLT:
      reinterpret_cast<float*>(f.data[0])[index * channels + channel] = static_cast<float>(x);
      break;
    case AV_SAMPLE_FMT_FLTP:
      reinterpret_cast<float*>(f.data[channel])[index] = static_cast<float>(x);
      break;
    default: break;
  }
}

bool known_format(int f) {
  // This must list exactly the formats put writes; a format that only this accepts would be left
  // silent by put's default.
  return f == AV_SAMPLE_FMT_S16 || f == AV_SAMPLE_FMT_S16P || f == AV_SAMPLE_FMT_S32P ||
         f == AV_SAMPLE_FMT_FLT || f == AV_SAMPLE_FMT_FLTP;
}

}  // namespace

bool write_tone(const std::filesystem::path& path, const Tone& t) {
  const AVCodec* codec = avcodec_find_encoder_by_name(t.encoder);
  if (codec == nullptr || codec->sample_fmts == nullptr) return false;
  Encoder e;
  e.codec = avcodec_alloc_context3(codec);
  if (e.codec == nullptr || e.frame == nullptr || e.packet == nullptr) return false;
  for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
    if (known_format(*f)) {
      e.codec->sample_fmt = *f;
      break;
    }
  // No format put can fill was found, so nothing is written.
  if (!known_format(e.codec->sample_fmt)) return false;
  e.codec->sample_rate = t.rate;
  av_channel_layout_default(&e.codec->ch_layout, t.channels);
  e.codec->bit_rate = t.bitRate;
  e.codec->time_base = AVRational{1, t.rate};
  if (avformat_alloc_output_context2(&e.format, nullptr, t.muxer, path.c_str()) < 0) return false;
  // Containers that want codec headers out of band need the flag set before the codec is opened.
  if (e.format->oformat->flags & AVFMT_GLOBALHEADER) e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(e.codec, codec, nullptr) < 0) return false;
  e.stream = avformat_new_stream(e.format, nullptr);
  if (e.stream == nullptr || avcodec_parameters_from_context(e.stream->codecpar, e.codec) < 0)
    return false;
  e.stream->time_base = e.codec->time_base;
  if (avio_open(&e.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
  if (avformat_write_header(e.format, nullptr) < 0) return false;

  // An encoder that takes frames of any size reports 0 and gets frames of 1024 samples.
  const int frameSize = e.codec->frame_size > 0 ? e.codec->frame_size : 1024;
  // For example, 0.25 s at 22050 Hz gives 5512 samples: five frames of 1024 and a last one of 392.
  const auto total = static_cast<int64_t>(t.seconds * t.rate);
  for (int64_t at = 0; at < total; at += frameSize) {
    const int n = static_cast<int>(std::min<int64_t>(frameSize, total - at));
    av_frame_unref(e.frame);
    e.frame->format = e.codec->sample_fmt;
    e.frame->sample_rate = t.rate;
    // A short last frame where the encoder takes one; else it is padded with silence.
    const bool shortLast = (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    // Without the short-frame capability the last frame keeps the full size, and the samples past
    // n are written as 0.
    e.frame->nb_samples = shortLast ? n : frameSize;
    if (av_channel_layout_copy(&e.frame->ch_layout, &e.codec->ch_layout) < 0 ||
        av_frame_get_buffer(e.frame, 0) < 0)
      return false;
    for (int c = 0; c < t.channels; ++c)
      for (int i = 0; i < e.frame->nb_samples; ++i)
        put(*e.frame, c, i, i < n ? tone_at(t, at + i) : 0.0, t.channels);
    // The pts counts samples, matching the 1/rate time base.
    e.frame->pts = at;
    if (avcodec_send_frame(e.codec, e.frame) < 0 || !e.drain()) return false;
  }
  // A null frame flushes the encoder; the drain then runs until EOF.
  if (avcodec_send_frame(e.codec, nullptr) < 0 || !e.drain()) return false;
  return av_write_trailer(e.format) >= 0;
}

}  // namespace encoded_audio
