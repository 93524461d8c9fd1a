/* The multiplay commands and the test host's routines as a compiled program reaches them: under
   their link names, string arguments as fresh cells that the callee releases, shared by the C
   program and the tests that drive it. */
#ifndef MULTIPLAY_PROGRAM_H
#define MULTIPLAY_PROGRAM_H

#include <stdint.h>

/* The cases of the program, and what the test's own machine does when the program asks. */
enum {
  caseNoGame, caseNeedsGame, caseAlreadyStarted, caseHostAndPeer, caseJoinThree, caseJoinByName,
  caseMessageFormat, caseLocalSenders, caseHostChange, caseSessionLost, caseDeleteRemote,
  caseForged, caseDialog
};
enum {
  peerJoin,     /* joins the program's session and makes "Bob"; his id */
  peerTake,     /* notes the next message the peer got */
  peerSend,     /* Bob sends type 7 "hi there" to the player given in the argument */
  peerEcho,     /* sends the next message back in Bob's name */
  peerBig,      /* Bob sends a 3000-byte message */
  peerForge,    /* messages that must not count, then a genuine one */
  peerLeave,    /* the peer's machine leaves the session */
  peerBuffers,  /* notes the module's buffer sizes */
  peerAnyPort   /* lets the next session take any free port */
};

#ifndef __cplusplus
typedef struct kvStr kvStr;

extern int32_t _fstartnetgame(void);
extern int32_t _fhostnetgame(kvStr* game_name);
extern int32_t _fjoinnetgame(kvStr* game_name, kvStr* ip_address);
extern void _fstopnetgame(void);
extern int32_t _fcreatenetplayer(kvStr* name);
extern void _fdeletenetplayer(int32_t player);
extern kvStr* _fnetplayername(int32_t player);
extern int32_t _fnetplayerlocal(int32_t player);
extern int32_t _fsendnetmsg(int32_t type, kvStr* msg, int32_t from_player, int32_t to_player,
                            int32_t reliable);
extern int32_t _frecvnetmsg(void);
extern int32_t _fnetmsgtype(void);
extern int32_t _fnetmsgfrom(void);
extern int32_t _fnetmsgto(void);
extern kvStr* _fnetmsgdata(void);
extern void _fdelay(int32_t millisecs);
extern kvStr* __kvStrConst(const char* text);
extern kvStr* __kvStrFromInt(int32_t n);
extern kvStr* __kvStrConcat(kvStr* a, kvStr* b);

/* The test host: the case, its argument, a text the test gives, a note for the test (the cell
   is released), the test's own machine, the live string cells. */
extern int32_t __testCase;
extern int32_t __testArg;
extern kvStr* _ftestarg(int32_t index);
extern void _ftestnote(kvStr* text);
extern int32_t _ftestpeer(int32_t action, int32_t argument);
extern int32_t _ftestlivestrings(void);

#define S(text) __kvStrConst(text)
#define NOTE_INT(n) _ftestnote(__kvStrFromInt(n))
#endif

#endif
