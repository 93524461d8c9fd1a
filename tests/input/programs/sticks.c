/* Joystick commands with float results, called often enough that a float left on the x87 stack
   would show. */
#include <korvo.h>
#include <stdint.h>

extern void _ftestforeground(void);

int32_t _vtype;
float _vsum;
float _vpitch;
int32_t _vdir;
float _vbeyond;
int32_t _vdown;
int32_t _vwaited;
int32_t _vnone;

void __MAIN(void) {
  _ftestforeground();
  _vtype = _fjoytype(0);
  float sum = 0;
  for (int i = 0; i < 12; ++i) sum += _fjoyx(0);
  _vsum = sum;
  _vpitch = _fjoypitch(0);
  _vdir = _fjoyxdir(0);
  _vbeyond = _fjoyx(1);
  _vdown = _fjoydown(2, 0);
  _vwaited = _fjoywait(0);
  _vnone = _fwaitjoy(1) + 100;
}
