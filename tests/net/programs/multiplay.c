/* The multiplay commands, one case each, as a program calls them. Every case that returns ends
   by noting how many string cells it left alive. */
#include "multiplay.h"

/* String cells alive when __MAIN starts; the closing note subtracts it, so 0 means the case left
   none behind. */
static int32_t live;

static kvStr* join(kvStr* a, kvStr* b) { return __kvStrConcat(__kvStrConcat(a, S(" ")), b); }

/* The result of RecvNetMsg and the current message, as "result type from to data". */
static void note_msg(int32_t got) {
  kvStr* s = __kvStrFromInt(got);
  s = join(s, __kvStrFromInt(_fnetmsgtype()));
  s = join(s, __kvStrFromInt(_fnetmsgfrom()));
  s = join(s, __kvStrFromInt(_fnetmsgto()));
  /* An empty data string still follows a space, so no message notes "-1 0 0 0 " with a trailing
     space. */
  _ftestnote(join(s, _fnetmsgdata()));
}

/* RecvNetMsg until something comes; the limit (half a minute at least) only stops a hang. */
static int32_t wait_msg(void) {
  /* Answers 1 as soon as a call finds a message, 0 only after all 6000 tries. */
  for (int32_t i = 0; i < 6000; ++i) {
    if (_frecvnetmsg()) return 1;
    _fdelay(5);
  }
  return 0;
}

static void no_game(void) {
  _ftestnote(_fnetplayername(0));
  _ftestnote(_fnetplayername(12345));
  NOTE_INT(_fnetplayerlocal(0));
  NOTE_INT(_fnetplayerlocal(12345));
  note_msg(-1);
  /* StopNetGame without a game must return so "stopped" is noted. */
  _fstopnetgame();
  _ftestnote(S("stopped"));
}

static void needs_game(void) {
  _ftestnote(S("before"));
  /* __testArg picks the command; each must stop the program, so "after" is never noted. */
  switch (__testArg) {
    case 0: _fcreatenetplayer(S("Ann")); break;
    case 1: _fdeletenetplayer(1); break;
    case 2: _fsendnetmsg(1, S("x"), 1, 0, 1); break;
    case 3: _frecvnetmsg(); break;
  }
  _ftestnote(S("after"));
}

static void already_started(void) {
  NOTE_INT(_fhostnetgame(S("Arena")));
  switch (__testArg) {
    case 0: _fstartnetgame(); break;
    case 1: _fhostnetgame(S("Again")); break;
    case 2: _fjoinnetgame(S("Arena"), S("127.0.0.1")); break;
  }
  _ftestnote(S("after"));
}

static void host_and_peer(void) {
  NOTE_INT(_fhostnetgame(S("Arena")));
  const int32_t ann = _fcreatenetplayer(S("Ann"));
  NOTE_INT(_fnetplayerlocal(ann));
  _ftestnote(_fnetplayername(ann));
  const int32_t bob = _ftestpeer(peerJoin, 0);
  /* Waits for the notice of Bob's joining. */
  note_msg(wait_msg());
  _ftestnote(_fnetplayername(bob));
  NOTE_INT(_fnetplayerlocal(bob));
  NOTE_INT(_fsendnetmsg(5, S("hello"), ann, 0, 1));
  /* The peer notes the message Ann just sent, header and all. */
  _ftestpeer(peerTake, 0);
  _ftestpeer(peerSend, ann);
  note_msg(wait_msg());
  _ftestpeer(peerLeave, 0);
  note_msg(wait_msg());
  _ftestnote(_fnetplayername(bob));
  _fstopnetgame();
  /* Noted here because the RecvNetMsg after StopNetGame stops the program, so the closing note in
     __MAIN is never reached. */
  NOTE_INT(_ftestlivestrings() - live);
  _frecvnetmsg();
}

static void join_three(void) {
  NOTE_INT(_fjoinnetgame(S("Arena"), S("127.0.0.1")));
  /* Three players already in the session plus one call that finds nothing. */
  for (int32_t i = 0; i < 4; ++i) {
    note_msg(_frecvnetmsg());
    _ftestnote(_fnetplayername(_fnetmsgfrom()));
  }
}

static void join_by_name(void) {
  /* A lower-case name must not match and an unknown one fails too; neither leaves a game, so the
     third try can join. */
  NOTE_INT(_fjoinnetgame(S("arena"), S("127.0.0.1")));
  NOTE_INT(_fjoinnetgame(S("Nowhere"), S("127.0.0.1")));
  NOTE_INT(_fjoinnetgame(S("Arena"), S("127.0.0.1")));
  _fstopnetgame();
  /* The test expects 0 here and 2 below, once peerAnyPort lets the session take any port. */
  NOTE_INT(_fhostnetgame(S("Taken port")));
  _ftestpeer(peerAnyPort, 0);
  NOTE_INT(_fhostnetgame(S("Free port")));
}

static void message_format(void) {
  _fhostnetgame(S("Arena"));
  const int32_t ann = _fcreatenetplayer(S("Ann"));
  const int32_t bob = _ftestpeer(peerJoin, 0);
  wait_msg();
  /* 200 does not fit a signed byte and comes back as -56. */
  NOTE_INT(_fsendnetmsg(200, S("minus"), ann, bob, 1));
  _ftestpeer(peerEcho, 0);
  note_msg(_frecvnetmsg());
  /* 256 keeps only its low byte, 0. */
  NOTE_INT(_fsendnetmsg(256, S("zero"), ann, 0, 1));
  _ftestpeer(peerEcho, 0);
  note_msg(_frecvnetmsg());
  /* -1 with an empty text and the reliable flag 0. */
  NOTE_INT(_fsendnetmsg(-1, S(""), ann, 0, 0));
  _ftestpeer(peerEcho, 0);
  note_msg(_frecvnetmsg());
  NOTE_INT(_fsendnetmsg(1, _ftestarg(0), ann, bob, 1));
  _ftestpeer(peerTake, 0);
  _ftestpeer(peerBig, ann);
  note_msg(_frecvnetmsg());
  /* The peer notes both buffer sizes after the largest message each way. */
  _ftestpeer(peerBuffers, 0);
}

static void local_senders(void) {
  _fhostnetgame(S("Arena"));
  const int32_t a = _fcreatenetplayer(S("a"));
  const int32_t b = _fcreatenetplayer(S("b"));
  NOTE_INT(_fnetplayerlocal(a) + _fnetplayerlocal(b));
  NOTE_INT(_fsendnetmsg(3, S("to b"), a, b, 1));
  NOTE_INT(_fsendnetmsg(3, S("to all"), b, 0, 1));
  /* Neither message is reported, since both senders are this machine's own. */
  note_msg(_frecvnetmsg());
  /* 4711 is no player, so the send answers 0. */
  NOTE_INT(_fsendnetmsg(3, S("from nobody"), 4711, 0, 1));
}

/* The host of the session the program joined leaves: with host migration the program's
   machine takes over, without it the session is lost. */
static void host_leaves(int32_t migrates) {
  NOTE_INT(_fjoinnetgame(S("Arena"), S("127.0.0.1")));
  const int32_t ann = _fcreatenetplayer(S("Ann"));
  note_msg(_frecvnetmsg());
  _ftestpeer(peerLeave, 0);
  note_msg(wait_msg());
  /* With migration a host-change notice follows the departure. */
  if (migrates) note_msg(wait_msg());
  note_msg(_frecvnetmsg());
  /* 1 after migration, 0 after a lost session. */
  NOTE_INT(_fsendnetmsg(1, S("anyone?"), ann, 0, 1));
  _fstopnetgame();
}

static void delete_remote(void) {
  _fhostnetgame(S("Arena"));
  _fcreatenetplayer(S("Ann"));
  const int32_t bob = _ftestpeer(peerJoin, 0);
  wait_msg();
  /* Bob is deleted from this machine, then an id no one holds. */
  _fdeletenetplayer(bob);
  _fdeletenetplayer(424242);
  _ftestnote(_fnetplayername(bob));
  _ftestpeer(peerLeave, 0);
  /* Bob's leaving is not reported, since he was already forgotten. */
  note_msg(_frecvnetmsg());
}

static void forged(void) {
  _fhostnetgame(S("Arena"));
  const int32_t ann = _fcreatenetplayer(S("Ann"));
  _ftestpeer(peerJoin, 0);
  wait_msg();
  _ftestpeer(peerForge, ann);
  /* Only the genuine message comes through; the second call finds nothing. */
  note_msg(_frecvnetmsg());
  note_msg(_frecvnetmsg());
}

static void dialog(void) {
  /* A result of 2, what HostNetGame gives when hosting, has the peer join; any nonzero result then
     waits for one message. */
  const int32_t result = _fstartnetgame();
  NOTE_INT(result);
  if (result != 0) {
    _fcreatenetplayer(S("Ann"));
    if (result == 2) _ftestpeer(peerJoin, 0);
    note_msg(wait_msg());
  }
  _fdelay(0);
  _ftestnote(S("after"));
}

void __MAIN(void) {
  live = _ftestlivestrings();
  switch (__testCase) {
    case caseNoGame: no_game(); break;
    case caseNeedsGame: needs_game(); break;
    case caseAlreadyStarted: already_started(); break;
    case caseHostAndPeer: host_and_peer(); break;
    case caseJoinThree: join_three(); break;
    case caseJoinByName: join_by_name(); break;
    case caseMessageFormat: message_format(); break;
    case caseLocalSenders: local_senders(); break;
    case caseHostChange: host_leaves(1); break;
    case caseSessionLost: host_leaves(0); break;
    case caseDeleteRemote: delete_remote(); break;
    case caseForged: forged(); break;
    case caseDialog: dialog(); break;
  }
  /* Cases that stop the program never get here. */
  NOTE_INT(_ftestlivestrings() - live);
}
