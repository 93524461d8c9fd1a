/* Every audio command with a sound system; ends on a freed sound with the debug flag on. */
#include "audio_api.h"

/* Results the test reads after the run, one per checked step. */
int32_t _vsound, _vmissing, _vchannel, _vplaying, _vpaused, _vstopped, _vzero, _vzeroplaying;
int32_t _vmusic1, _vmusic2, _vcd, _vcdplaying, _vstrings, _vafter;

void __MAIN(void) {
  _vsound = _floadsound(__kvStrConst("beep.wav"));
  _vmissing = _floadsound(__kvStrConst("missing.wav"));
  _floopsound(_vsound);
  _fsoundpitch(_vsound, 11025);
  _fsoundvolume(_vsound, 0.5f);
  _fsoundpan(_vsound, -1.0f);
  /* Runs before any play, so the new pitch, volume and pan are still pending. */
  _ftestsound(_vsound);
  _vchannel = _fplaysound(_vsound);
  _vplaying = _fchannelplaying(_vchannel);
  _fpausechannel(_vchannel);
  _vpaused = _fchannelplaying(_vchannel);
  _fresumechannel(_vchannel);
  _fchannelpitch(_vchannel, 22050);
  _fchannelvolume(_vchannel, 1.0f);
  _fchannelpan(_vchannel, 0.0f);
  _fstopchannel(_vchannel);
  _vstopped = _fchannelplaying(_vchannel);

  /* Handle 0 is passed to every channel command; none of them may end the run. */
  _vzero = _fplaysound(0);
  _fstopchannel(0);
  _fpausechannel(0);
  _fresumechannel(0);
  _fchannelpitch(0, 1);
  _fchannelvolume(0, 1.0f);
  _fchannelpan(0, 1.0f);
  _vzeroplaying = _fchannelplaying(0);

  _vmusic1 = _fplaymusic(__kvStrConst("tune.mod"));
  _vmusic2 = _fplaymusic(__kvStrConst("tune.mod"));
  _vcd = _fplaycdtrack(2, 1);
  _vcdplaying = _fchannelplaying(_vcd);
  _vstrings = _ftestlivestrings();

  /* A double free, an unknown handle and a volume change on the freed sound follow; the test
     expects the run to stop before _vafter is set. */
  _ffreesound(_vsound);
  _ffreesound(_vsound);
  _ffreesound(12345);
  _fsoundvolume(_vsound, 0.5f);
  _vafter = 1;
}
