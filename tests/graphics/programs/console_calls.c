/* The console commands as compiled code calls them: Print before any Graphics opens a window,
   Input reads posted keys and hands back a string of the caller's, every string argument is
   released, and the end of the program inside Input ends it there. */
#include "graphics.h"

/* The test host's. */
extern void _ftestpress(int32_t scan, int32_t extended);
extern void _ftestnote(kvStr* text);
extern int32_t _ftestlivestrings(void);
extern void _ftestend(void);

kvStr* _vline;
int32_t _vwidth;
int32_t _vlive;
int32_t _vafter;

void __MAIN(void) {
  _fprint(__kvStrConst("Hello"));
  _vwidth = _fgraphicswidth();
  _fwrite(__kvStrConst("ab"));
  _fprint(0);
  _ftestpress(0x2D, 0); /* x */
  _ftestpress(0x15, 0); /* y */
  _ftestpress(0x1C, 0); /* Enter */
  __kvStrStore(&_vline, _finput(__kvStrConst("? ")));
  _ftestnote(__kvStrLoad(&_vline));
  _vlive = _ftestlivestrings();
  _flocate(-5, 10000);
  _ftestpress(0x1E, 0);
  _ftestend();
  _vafter = 1;
  __kvStrStore(&_vline, _finput(__kvStrConst("")));
  _vafter = 2;
}
