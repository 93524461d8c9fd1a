/* A waiting command goes on while the program may, and ends it once the end request is in. */
#include "system.h"

static int32_t timer;

static void wait_once(void) {
  switch (__testCase) {
    case 0: _fdelay(0); break;
    case 1: _fdelay(-1); break;
    case 2: _fdelay(-2147483647 - 1); break;
    case 3: _fexecfile(S("")); break;
    case 4: _fwaittimer(timer); break;
    case 5: __kvDebugStmt(7, 8); break;
  }
}

void __MAIN(void) {
  timer = _fcreatetimer(1000);
  wait_once();
  _ftestnote(S("went on"));
  _ftestpostend();
  wait_once();
  _ftestnote(S("not ended"));
}
