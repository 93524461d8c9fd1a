/* Calls each math command as compiled code does: singles on the stack, float results taken
   from ST0. */
#include <korvo.h>
#include "command_cases.h"

/* The test's routines. */
extern int32_t _ftestnextcase(CommandCase* c);
/* The test's receivers for a single result and an int result. */
extern void _ftestfloat(float result);
extern void _ftestint(int32_t result);

void __MAIN(void) {
  CommandCase c;
  /* Runs cases until the test has no more, reporting one result per case. */
  while (_ftestnextcase(&c)) {
    const float x = c.real[0], y = c.real[1];
    switch (c.command) {
      case cmdSin: _ftestfloat(_fsin(x)); break;
      case cmdCos: _ftestfloat(_fcos(x)); break;
      case cmdTan: _ftestfloat(_ftan(x)); break;
      case cmdASin: _ftestfloat(_fasin(x)); break;
      case cmdACos: _ftestfloat(_facos(x)); break;
      case cmdATan: _ftestfloat(_fatan(x)); break;
      case cmdATan2: _ftestfloat(_fatan2(x, y)); break;
      case cmdSqr: _ftestfloat(_fsqr(x)); break;
      case cmdFloor: _ftestfloat(_ffloor(x)); break;
      case cmdCeil: _ftestfloat(_fceil(x)); break;
      case cmdExp: _ftestfloat(_fexp(x)); break;
      case cmdLog: _ftestfloat(_flog(x)); break;
      case cmdLog10: _ftestfloat(_flog10(x)); break;
      /* Rnd takes both floats; Rand and SeedRnd take the int arguments instead. */
      case cmdRnd: _ftestfloat(_frnd(x, y)); break;
      case cmdRand: _ftestint(_frand(c.number[0], c.number[1])); break;
      /* SeedRnd returns nothing, so 0 is reported to keep one outcome per case. */
      case cmdSeedRnd:
        _fseedrnd(c.number[0]);
        _ftestint(0);
        break;
    }
  }
}
