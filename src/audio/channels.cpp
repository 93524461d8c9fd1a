#include "audio/channels.h"

using namespace os;

void CDChannel::stop() { FSOUND_CD_Stop(0); }
void CDChannel::setPaused(bool paused) { FSOUND_CD_SetPaused(0, paused); }
void CDChannel::setVolume(float volume) { FSOUND_CD_SetVolume(0, kit_volume(volume)); }

void CDChannel::playTrack(int32_t track, int32_t mode) {
  stop();
  const int32_t playMode = mode == 2   ? FSOUND_CD_PLAYLOOPED
                           : mode == 3 ? FSOUND_CD_PLAYCONTINUOUS
                                       : FSOUND_CD_PLAYONCE;
  FSOUND_CD_SetPlayMode(0, playMode);
  FSOUND_CD_Play(0, track);
}

void SoundChannel::stop() { FSOUND_StopSound(kitChannel); }
void SoundChannel::setPaused(bool paused) { FSOUND_SetPaused(kitChannel, paused); }
void SoundChannel::setPitch(int32_t hz) { FSOUND_SetFrequency(kitChannel, hz); }
void SoundChannel::setVolume(float volume) { FSOUND_SetVolume(kitChannel, kit_volume(volume)); }
void SoundChannel::setPan(float pan) { FSOUND_SetPan(kitChannel, kit_pan(pan)); }
void SoundChannel::set3d(const float position[3], const float velocity[3]) {
  FSOUND_3D_SetAttributes(kitChannel, position, velocity);
}
bool SoundChannel::isPlaying() { return FSOUND_IsPlaying(kitChannel); }

StreamChannel::~StreamChannel() { FSOUND_Stream_Close(kitStream); }
void StreamChannel::stop() {
  FSOUND_Stream_Stop(kitStream);
  kitChannel = -1;
}
void StreamChannel::setPaused(bool paused) { FSOUND_SetPaused(kitChannel, paused); }
void StreamChannel::setPitch(int32_t hz) { FSOUND_SetFrequency(kitChannel, hz); }
void StreamChannel::setVolume(float volume) { FSOUND_SetVolume(kitChannel, kit_volume(volume)); }
void StreamChannel::setPan(float pan) { FSOUND_SetPan(kitChannel, kit_pan(pan)); }
bool StreamChannel::isPlaying() { return FSOUND_IsPlaying(kitChannel); }
void StreamChannel::play() {
  stop();
  kitChannel = FSOUND_Stream_Play(FSOUND_FREE, kitStream);
}

MusicChannel::~MusicChannel() { FMUSIC_FreeSong(kitSong); }
void MusicChannel::stop() { FMUSIC_StopSong(kitSong); }
void MusicChannel::setPaused(bool paused) { FMUSIC_SetPaused(kitSong, paused); }
void MusicChannel::setVolume(float volume) { FMUSIC_SetMasterVolume(kitSong, kit_volume(volume)); }
bool MusicChannel::isPlaying() { return !FMUSIC_IsFinished(kitSong); }
void MusicChannel::play() { FMUSIC_PlaySong(kitSong); }
