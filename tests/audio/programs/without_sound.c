/* The audio commands when the sound system did not start. */
#include "audio_api.h"

int32_t _vsound, _vmusic, _vcd, _vzero, _vzeroplaying, _vstrings, _vafter;

void __MAIN(void) {
  _vsound = _floadsound(__kvStrConst("beep.wav"));
  _vmusic = _fplaymusic(__kvStrConst("tune.mod"));
  _vcd = _fplaycdtrack(1, 1);
  _vzero = _fplaysound(0);
  _ffreesound(0);
  _ffreesound(1234);
  _fstopchannel(0);
  _fchannelvolume(0, 0.5f);
  _vzeroplaying = _fchannelplaying(0);
  _vstrings = _ftestlivestrings();
  _floopsound(_vsound);
  _vafter = 1;
}
