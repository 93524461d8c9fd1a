/* The services of the system commands, one case each; every case ends by noting how many string
   cells it left alive. */
#include "system.h"

static int32_t live;

static void run_case(void) {
  switch (__testCase) {
    case 0: _ftestnote(_fcommandline()); break;
    case 1: /* per row: SetEnv(name, value), then GetEnv(read) */
      for (int32_t i = 0; i + 2 < __testArgCount; i += 3) {
        _fsetenv(_ftestarg(i), _ftestarg(i + 1));
        _ftestnote(_fgetenv(_ftestarg(i + 2)));
      }
      break;
    case 2:
      _fdebuglog(S("to the log"));
      _fdebuglog(S(""));
      __kvDebugStmt(-1, -2147483647 - 1);
      __kvDebugEnter(1, -2, 2147483647);
      __kvDebugLeave();
      break;
    case 3: {
      const int32_t start = _fmillisecs();
      _fdelay(20);
      NOTE_INT(_fmillisecs() - start >= 20);
      break;
    }
    case 4:
      _ftestnote(_fsystemproperty(S("CPU")));
      _ftestnote(_fsystemproperty(S("no such key")));
      break;
    case 5: /* SetEnv reaches the programs that ExecFile starts */
      _fsetenv(S("KORVO_SYS_CHILD"), S("inherited"));
      _fexecfile(_ftestarg(0));
      _fexecfile(S("/nonexistent/korvo-missing"));
      _ftestnote(S("went on"));
      break;
    case 6:
      _fapptitle(S("Korvo"), S("Really quit?"));
      _ftestnote(_ftesttitle());
      _ftestclose();
      _fdelay(0);
      _ftestnote(S("kept running"));
      /* AppTitle with one argument: the compiled call passes the empty default. */
      _fapptitle(S("Korvo 2"), S(""));
      _ftestnote(_ftesttitle());
      NOTE_INT(_ftestlivestrings() - live);
      _ftestclose();
      _fdelay(0);
      _ftestnote(S("not ended"));
      break;
    case 7: {
      NOTE_INT(_fcreatetimer(0));
      NOTE_INT(_fcreatetimer(-5));
      NOTE_INT(_fcreatetimer(1001));
      const int32_t timer = _fcreatetimer(1000);
      NOTE_INT(timer != 0);
      NOTE_INT(_fwaittimer(timer) >= 1);
      NOTE_INT(_fwaittimer(timer) >= 1);
      _ffreetimer(timer);
      _ffreetimer(timer);
      _ffreetimer(0x1234);
      break;
    }
    case 8: /* the clock moves while the one pump of a Delay of the lowest int runs */
      _fapptitle(S("Korvo"), S("Quit?"));
      _ftestclose();
      _fdelay(-2147483647 - 1);
      _ftestnote(S("returned"));
      break;
  }
}

void __MAIN(void) {
  live = _ftestlivestrings();
  run_case();
  NOTE_INT(_ftestlivestrings() - live);
}
