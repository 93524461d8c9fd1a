/* Keyboard and mouse commands as compiled code calls them: each query services the window, the
   Wait commands pump until a key or button comes, and the end of the program ends a wait. */
#include <korvo.h>
#include <stdint.h>

/* The test host's: post key presses, wheel turns and button presses to the runtime window, and
   the end request. */
extern void _ftestpress(int32_t scan, int32_t extended);
extern void _ftestwheel(int32_t delta);
extern void _ftestbutton(int32_t button);
extern void _ftestend(void);

int32_t _vup;
int32_t _vletter;
int32_t _vhits;
int32_t _vheld;
int32_t _vnotches;
int32_t _vbutton;
int32_t _vdirect;
int32_t _vafter;

void __MAIN(void) {
  _ftestpress(0x48, 1);
  _vup = _fwaitkey();
  _ftestpress(0x2A, 0);
  _ftestpress(0x1E, 0);
  _vletter = _fwaitkey();
  _vhits = _fkeyhit(0x1E);
  _vheld = _fkeydown(0x1E);
  _ftestwheel(120);
  _ftestwheel(240);
  _vnotches = _fmousez();
  _ftestbutton(3);
  _vbutton = _fmousewait();
  _fenabledirectinput(1);
  _vdirect = _fdirectinputenabled();
  _ftestend();
  _vafter = 1;
  _vafter = _fwaitkey() + 100;
  _vafter = 2;
}
