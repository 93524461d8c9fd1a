/* One side of a multiplayer game on an X display, chosen by the role it is built with: the
   host of "Arena", the player at the set-up dialog, the player who joins "Duel" by name, or a
   runtime error's box. Each step leaves a file of that name in the working directory holding
   its result, so that a test can follow the run. */
#include <korvo.h>

static void note(const char* step, int32_t value) {
  int32_t f = _fwritefile(__kvStrConst(step));
  _fwriteline(f, __kvStrFromInt(value));
  _fclosefile(f);
}

#if defined(ROLE_HOST) || defined(ROLE_DIALOG)
/* Waits for another player to join the session, half an hour at most (the test ends it). */
static void await_join(void) {
  for (int32_t i = 0; i < 18000; ++i) {
    while (_frecvnetmsg())
      if (_fnetmsgtype() == 100) {
        note("joined", 1);
        return;
      }
    _fdelay(100);
  }
  note("joined", 0);
}
#endif

void __MAIN(void) {
#if defined(ROLE_HOST)
  note("hosted", _fhostnetgame(__kvStrConst("Arena")));
  _fcreatenetplayer(__kvStrConst("Hal"));
  await_join();
#elif defined(ROLE_DIALOG)
  const int32_t result = _fstartnetgame();
  note("dialog", result);
  if (result != 0) _fcreatenetplayer(__kvStrConst("Ann"));
  if (result == 2) await_join();
  _fdelay(1000); /* the new player's news reaches the others before the session closes */
#elif defined(ROLE_JOINER)
  const int32_t result = _fjoinnetgame(__kvStrConst("Duel"), __kvStrConst("127.0.0.1"));
  note("joined-by-name", result);
  if (result != 0) _fcreatenetplayer(__kvStrConst("Joe"));
  _fdelay(1000);
#elif defined(ROLE_ERROR)
  note("started", 1);
  _fruntimeerror(__kvStrConst("Out of cheese"));
#endif
}
