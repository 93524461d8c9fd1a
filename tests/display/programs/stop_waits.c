/* A program that writes a file it never closes and then waits in one command, chosen by the
   role it is built with, until something ends it: a box (a runtime error's, the close prompt
   once the window is closed) counts as one, and so does a loop of the program's own that never
   calls the runtime. "ready" says the file is written; "after" would say that the wait returned
   into the program. The connect goes to the port on the command line. */
#include <korvo.h>

static void note(const char* step, int32_t value) {
  int32_t f = _fwritefile(__kvStrConst(step));
  _fwriteline(f, __kvStrFromInt(value));
  _fclosefile(f);
}

void __MAIN(void) {
  int32_t out = _fwritefile(__kvStrConst("out.txt"));
  for (int32_t i = 0; i < 300; ++i) _fwriteline(out, __kvStrFromInt(i));
  note("ready", 1);
#if defined(ROLE_DELAY)
  _fdelay(1800000);
#elif defined(ROLE_WAITKEY)
  _fwaitkey();
#elif defined(ROLE_INPUT)
  _finput(__kvStrConst("? "));
#elif defined(ROLE_ACCEPT)
  _ftcptimeouts(0, 1800000);
  _faccepttcpstream(_fcreatetcpserver(0));
#elif defined(ROLE_DIALOG)
  _fstartnetgame();
#elif defined(ROLE_ERROR)
  _fruntimeerror(__kvStrConst("Out of cheese"));
#elif defined(ROLE_PROMPT)
  _fapptitle(__kvStrConst("Prompt"), __kvStrConst("Leave the game?"));
  for (;;) _fdelay(1000);
#elif defined(ROLE_BUSY)
  for (volatile int32_t spins = 0;; ++spins) {
  }
#elif defined(ROLE_CONNECT)
  note("connected",
       _fopentcpstream(__kvStrConst("127.0.0.1"), __kvStrToInt(_fcommandline()), 0) != 0);
#endif
  note("after", 1);
}
