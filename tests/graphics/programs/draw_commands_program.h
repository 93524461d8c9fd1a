/* The line, oval, text, font and movie commands as a compiled program calls them: link names,
   cdecl, handles and string cells as 32-bit values. */
#ifndef DRAW_COMMANDS_PROGRAM_H
#define DRAW_COMMANDS_PROGRAM_H

#include "graphics.h"

void _foval(int32_t x, int32_t y, int32_t width, int32_t height, int32_t solid);
void _fline(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void _ftext(int32_t x, int32_t y, kvStr* text, int32_t centreX, int32_t centreY);
void _fsetfont(int32_t font);
int32_t _floadfont(kvStr* name, int32_t height, int32_t bold, int32_t italic, int32_t underline);
void _ffreefont(int32_t font);
int32_t _ffontwidth(void);
int32_t _ffontheight(void);
int32_t _fstringwidth(kvStr* text);
int32_t _fstringheight(kvStr* text);
int32_t _fopenmovie(kvStr* file);
int32_t _fdrawmovie(int32_t movie, int32_t x, int32_t y, int32_t w, int32_t h);
int32_t _fmoviewidth(int32_t movie);
int32_t _fmovieheight(int32_t movie);
int32_t _fmovieplaying(int32_t movie);
void _fclosemovie(int32_t movie);

/* Of the test: the pool's live strings and a movie file of six frames. */
int32_t _ftestlivestrings(void);
extern const char __testMovie[];

#endif
