/* Ends of a run: End, Stop, RuntimeError and a wait on a timer that is not live. */
#include "system.h"

void __MAIN(void) {
  _ftestnote(S("before"));
  switch (__testCase) {
    case 0: _fend(); break;
    case 1: _fstop(); break;
    case 2: _fruntimeerror(_ftestarg(0)); break;
    case 3: {
      const int32_t timer = _fcreatetimer(1000);
      _ffreetimer(timer);
      _fwaittimer(timer);
      break;
    }
    case 4: _fwaittimer(0x1234); break;
  }
  _ftestnote(S("after"));
}
