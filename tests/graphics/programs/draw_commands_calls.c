/* Every command once, its results kept in _vseen in order. */
#include "draw_commands_program.h"

int32_t _vseen[32];
int32_t _vliveBefore, _vliveAfter;

/* n only ever grows, so every result keeps a fixed slot in the order the checks run. */
void __MAIN(void) {
  int n = 0;
  _vliveBefore = _ftestlivestrings();
  _vseen[n++] = _ffontheight();
  _vseen[n++] = _ffontwidth();
  _vseen[n++] = _fstringwidth(__kvStrConst("abc"));
  _vseen[n++] = _fstringheight(__kvStrConst("abc"));

  int32_t font = _floadfont(__kvStrConst("courier"), 13, 0, 0, 0);
  _vseen[n++] = font != 0;
  _fsetfont(font);
  _vseen[n++] = _ffontheight();
  /* Records what loading a font at an absurd size of 1<<20 returns. */
  _vseen[n++] = _floadfont(__kvStrConst("courier"), 1 << 20, 1, 1, 1);

  _fline(1, 1, 5, 3);
  _vseen[n++] = _freadpixel(3, 2, 0);
  _vseen[n++] = _freadpixel(3, 1, 0);
  _foval(20, 20, 10, 10, 1);
  _vseen[n++] = _freadpixel(25, 25, 0);
  _foval(40, 20, 10, 10, 0);
  _vseen[n++] = _freadpixel(45, 25, 0);
  _vseen[n++] = _freadpixel(45, 20, 0);
  /* "a" in courier 13 is 7 wide: centred on 103 it starts at 100. */
  _ftext(103, 60, __kvStrConst("a"), 1, 0);
  /* The scan runs from x=110 down to 95, so the last assignment is the leftmost column holding any
     non-black pixel. Black is 0xFF000000. */
  int32_t inkFrom = 0;
  for (int32_t x = 110; x >= 95; --x)
    for (int32_t y = 60; y < 73; ++y)
      if (_freadpixel(x, y, 0) != (int32_t)0xFF000000) inkFrom = x;
  /* The glyph is 7 wide and centred on 103, so ink should start at 100. Any start from 100 to 102
     is accepted. */
  _vseen[n++] = inkFrom >= 100 && inkFrom < 103;

  _ffreefont(font);
  _vseen[n++] = _ffontheight();

  /* The handle and every query on a missing file are recorded, showing how a failed open behaves. */
  int32_t movie = _fopenmovie(__kvStrConst("missing.avi"));
  _vseen[n++] = movie;
  _vseen[n++] = _fdrawmovie(movie, 0, 0, -1, -1);
  _vseen[n++] = _fmoviewidth(movie);
  _vseen[n++] = _fmovieheight(movie);
  _vseen[n++] = _fmovieplaying(movie);
  _fclosemovie(movie);

  /* A movie of six frames at its own size, 32 x 24, until it ends. */
  movie = _fopenmovie(__kvStrConst(__testMovie));
  _vseen[n++] = _fmoviewidth(movie);
  _vseen[n++] = _fmovieheight(movie);
  _vseen[n++] = _fmovieplaying(movie);
  _fcls();
  int32_t frames = 0;
  while (_fdrawmovie(movie, 200, 100, -1, -1)) ++frames;
  _vseen[n++] = frames;
  _vseen[n++] = _fmovieplaying(movie);
  /* Drawn at 200,100 with its own 32x24 size, the movie covers x 200-231 and y 100-123. Pixel
     231,123 is its last corner, and 232 and 124 fall just outside it. */
  _vseen[n++] = _freadpixel(231, 123, 0) != (int32_t)0xFF000000;
  _vseen[n++] = _freadpixel(232, 123, 0) == (int32_t)0xFF000000 &&
                _freadpixel(231, 124, 0) == (int32_t)0xFF000000;
  _fclosemovie(movie);
  /* The movie is closed a second time on purpose, and -1 marks that the program got past it. */
  _fclosemovie(movie);
  _vseen[n++] = -1;
  /* Compared with _vliveBefore to show that every string argument was released. */
  _vliveAfter = _ftestlivestrings();
}
