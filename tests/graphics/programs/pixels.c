/* Pixels, colours, copies and clipping on the front buffer of a 64 x 48 window. */
#include "graphics.h"

int32_t _vseen[24];

void __MAIN(void) {
  int32_t* s = _vseen;
  _fgraphics(64, 48, 0, 2);
  s[0] = _fgraphicswidth();
  s[1] = _fgraphicsheight();
  s[2] = _fgraphicsbuffer() == _ffrontbuffer();
  s[3] = _fcolorred(); /* opaque white after Graphics */
  _fwritepixel(3, 4, (int32_t)0xFF123456, 0);
  s[4] = _freadpixel(3, 4, 0);
  _fcolor(255, 0, 0);
  s[5] = _fcolorred();
  _fcolor(0, 256, 0); /* spills into red */
  _fplot(0, 0);
  s[6] = _freadpixel(0, 0, 0);
  _fcolor(256, 0, 0); /* only bit 24: opaque black */
  _fplot(1, 0);
  s[7] = _freadpixel(1, 0, 0);
  /* A row of four, copied one pixel to the right over itself. */
  const int32_t row[4] = {(int32_t)0xFF800000, (int32_t)0xFF008000, (int32_t)0xFF000080,
                          (int32_t)0xFFF8FCF8};
  for (int32_t i = 0; i < 4; ++i) _fwritepixel(20 + i, 20, row[i], 0);
  _fcopyrect(20, 20, 4, 1, 21, 20, 0, 0);
  for (int32_t i = 0; i < 5; ++i) s[9 + i] = _freadpixel(20 + i, 20, 0);
  /* Origin and viewport. */
  _forigin(5, 5);
  _fviewport(10, 10, 4, 4);
  _fclscolor(0, 0, 255);
  _fcls();
  _fcolor(255, 255, 255);
  _fplot(5, 5);   /* at 10, 10 */
  _fplot(-5, -5); /* at 0, 0: outside the viewport */
  s[14] = _freadpixel(5, 5, 0);
  s[15] = _freadpixel(0, 0, 0); /* outside the viewport: the mask colour */
  _fsetbuffer(_ffrontbuffer());
  s[16] = _freadpixel(13, 13, 0);
  s[17] = _freadpixel(14, 14, 0);
  s[18] = _freadpixel(0, 0, 0);
  _fgetcolor(3, 4);
  s[19] = _fcolorblue();
  _flockbuffer(0);
  _fwritepixelfast(30, 30, (int32_t)0xFF808080, 0);
  s[20] = _freadpixelfast(30, 30, 0);
  _funlockbuffer(0);
  /* The back buffer was never locked: Fast access goes nowhere. */
  _fwritepixelfast(1 << 20, 1 << 20, -1, _fbackbuffer());
  _fwritepixelfast(2, 2, -1, _fbackbuffer());
  s[21] = _freadpixelfast(2, 2, _fbackbuffer());
  s[22] = _freadpixel(2, 2, 0);
  _frect(40, 40, 4, 4, 0);
  s[23] = _freadpixel(41, 41, 0) != _freadpixel(40, 41, 0); /* an outline */
  _fcopypixel(3, 4, _fbackbuffer(), 50, 10, 0); /* the back buffer's view of the same pixels */
  s[8] = _freadpixel(50, 10, 0);
  _fflip(1);
}
