/* One check per case; case 0 reads the display and the driver lists. */
#include "graphics.h"

int32_t _vseen[16];
extern int32_t _ftestdisplaymode(void);

/* Case 0 runs one long sequence and keeps each result in _vseen. Every other case makes a single
   call. */
void __MAIN(void) {
  int32_t* s = _vseen;
  switch (__testCase) {
    case 0:
      _fendgraphics(); /* before any Graphics: the start-up window stays */
      s[0] = _fgraphicswidth();
      s[1] = _fcountgfxdrivers();
      s[2] = __kvStrCompare(_fgfxdrivername(1), __kvStrConst("Primary Display Driver")) == 0;
      _fsetgfxdriver(2);
      s[3] = _fgfxmodeexists(640, 480, 32);
      s[4] = _fgfxmodeexists(641, 480, 32);
      s[5] = _fcountgfxmodes();
      /* Packs the first mode into one number: width*10000 + height*10 + depth/8. For example,
         640x480x32 gives 6404804. */
      s[6] = _fgfxmodewidth(1) * 10000 + _fgfxmodeheight(1) * 10 + _fgfxmodedepth(1) / 8;
      _fgraphics(64, 48, 0, 0); /* a window under a debugger */
      s[7] = _ftestdisplaymode();
      /* True only if some video memory is reported and part of it is in use. */
      s[8] = _ftotalvidmem() > 0 && _favailvidmem() < _ftotalvidmem();
      _fgraphics(640, 480, 16, 1);
      /* Packs the display-mode flag with the depth: flag*100 + 16. */
      s[9] = _ftestdisplaymode() * 100 + _fgraphicsdepth();
      _fflip(0);
      _fvwait(3);
      /* The scanline must fall within the 480 rows of the mode. */
      s[10] = _fscanline() >= 0 && _fscanline() < 480;
      _fendgraphics();
      /* Packs the flag after EndGraphics with the width: flag*1000 + width. */
      s[11] = _ftestdisplaymode() * 1000 + _fgraphicswidth();
      _fhidepointer();
      _fshowpointer();
      break;
    case 1: _fgraphics(64, 48, 0, 4); break;
    case 2: _fgraphics(100000, 100000, 0, 2); break;
    case 3: _fsetbuffer(12345); break;
    case 4:
      _fsetgfxdriver(1);
      s[0] = _fgfxmodewidth(1);
      break;
    case 5: _fgfxdrivername(9); break;
    case 6: _fgraphics(64, 48, 8, 1); break;
    case 7: _freadpixel(0, 0, 4); break;
  }
}
