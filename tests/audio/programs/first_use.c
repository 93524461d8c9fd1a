/* The sound system's start: first the commands that need none, then the one that the argument
   names (1 LoadSound, 2 PlayMusic, 3 PlayCDTrack; 0 none). */
#include "audio_api.h"

int32_t _vbefore, _vresult, _vafter;

void __MAIN(void) {
  (void)_fplaysound(0);
  _ffreesound(0);
  _fstopchannel(0);
  _fchannelvolume(0, 0.5f);
  (void)_fchannelplaying(0);
  _vbefore = _ftestaudioopen();
  const int32_t first = __kvStrToInt(_fcommandline());
  if (first == 1) _vresult = _floadsound(__kvStrConst("beep.wav"));
  if (first == 2) _vresult = _fplaymusic(__kvStrConst("tune.mod"));
  if (first == 3) _vresult = _fplaycdtrack(1, 1);
  _vafter = _ftestaudioopen();
}
