/*
 * Implements the channel commands over the sound system's per-voice, per-stream, per-song and CD
 * calls. Each command passes the call's boolean result to when_playing, which drops it, so a
 * command that fails has no effect and reports nothing. StreamChannel and MusicChannel own their
 * stream or song and release it in their destructors. A SoundChannel only holds a voice number,
 * which allocChannel reassigns. play on a cached kind restarts from the start: a stream stops and
 * gets a new voice, while a song is played again.
 */
#include "audio/channels.h"

using namespace os;

namespace {
// The sound system's false: the play is over, or there is no CD drive. A channel's command then
// does nothing, as a command to a finished play does.
void when_playing(bool) {}
}  // namespace

void CDChannel::stop() { when_playing(FSOUND_CD_Stop(0)); }
void CDChannel::setPaused(bool paused) { when_playing(FSOUND_CD_SetPaused(0, paused)); }
void CDChannel::setVolume(float volume) {
  when_playing(FSOUND_CD_SetVolume(0, kit_volume(volume)));
}

void CDChannel::playTrack(int32_t track, int32_t mode) {
  // Ends any track still playing before the new play mode is set.
  stop();
  const int32_t playMode = mode == 2   ? FSOUND_CD_PLAYLOOPED
                           : mode == 3 ? FSOUND_CD_PLAYCONTINUOUS
                                       : FSOUND_CD_PLAYONCE;
  when_playing(FSOUND_CD_SetPlayMode(0, playMode));
  when_playing(FSOUND_CD_Play(0, track));
}

void SoundChannel::stop() { when_playing(FSOUND_StopSound(kitChannel)); }
void SoundChannel::setPaused(bool paused) { when_playing(FSOUND_SetPaused(kitChannel, paused)); }
void SoundChannel::setPitch(int32_t hz) { when_playing(FSOUND_SetFrequency(kitChannel, hz)); }
void SoundChannel::setVolume(float volume) {
  when_playing(FSOUND_SetVolume(kitChannel, kit_volume(volume)));
}
void SoundChannel::setPan(float pan) { when_playing(FSOUND_SetPan(kitChannel, kit_pan(pan))); }
void SoundChannel::set3d(const float position[3], const float velocity[3]) {
  when_playing(FSOUND_3D_SetAttributes(kitChannel, position, velocity));
}
// allocChannel relies on this to tell which pooled objects it may hand out again.
bool SoundChannel::isPlaying() { return FSOUND_IsPlaying(kitChannel); }

StreamChannel::~StreamChannel() { (void)FSOUND_Stream_Close(kitStream); }  // ours, closed once
void StreamChannel::stop() {
  when_playing(FSOUND_Stream_Stop(kitStream));
  // The voice is forgotten, so the voice commands no longer reach the stopped voice until play
  // assigns a new one.
  kitChannel = -1;
}
void StreamChannel::setPaused(bool paused) { when_playing(FSOUND_SetPaused(kitChannel, paused)); }
void StreamChannel::setPitch(int32_t hz) { when_playing(FSOUND_SetFrequency(kitChannel, hz)); }
void StreamChannel::setVolume(float volume) {
  when_playing(FSOUND_SetVolume(kitChannel, kit_volume(volume)));
}
void StreamChannel::setPan(float pan) { when_playing(FSOUND_SetPan(kitChannel, kit_pan(pan))); }
bool StreamChannel::isPlaying() { return FSOUND_IsPlaying(kitChannel); }
void StreamChannel::play() {
  // Stops the stream first, so the old voice ends before kitChannel is replaced by the new one.
  stop();
  kitChannel = FSOUND_Stream_Play(FSOUND_FREE, kitStream);
}

MusicChannel::~MusicChannel() { (void)FMUSIC_FreeSong(kitSong); }  // ours, freed once
void MusicChannel::stop() { when_playing(FMUSIC_StopSong(kitSong)); }
void MusicChannel::setPaused(bool paused) { when_playing(FMUSIC_SetPaused(kitSong, paused)); }
void MusicChannel::setVolume(float volume) {
  when_playing(FMUSIC_SetMasterVolume(kitSong, kit_volume(volume)));
}
bool MusicChannel::isPlaying() { return !FMUSIC_IsFinished(kitSong); }
void MusicChannel::play() { when_playing(FMUSIC_PlaySong(kitSong)); }
