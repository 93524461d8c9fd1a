/* The cases of the multiplay program and the test host's routines as it reaches them (string
   arguments as fresh cells that the callee releases), shared by the C program and the tests
   that drive it. */
#ifndef MULTIPLAY_PROGRAM_H
#define MULTIPLAY_PROGRAM_H

#include <stdint.h>

/* The cases of the program, and what the test's own machine does when the program asks. */
/* clang-format off */
enum {
  caseNoGame, caseNeedsGame, caseAlreadyStarted, caseHostAndPeer, caseJoinThree, caseJoinByName,
  caseMessageFormat, caseLocalSenders, caseHostChange, caseSessionLost, caseDeleteRemote,
  caseForged, caseDialog
};
/* clang-format on */
enum {
  peerJoin,    /* joins the program's session and makes "Bob"; his id */
  peerTake,    /* notes the next message the peer got */
  peerSend,    /* Bob sends type 7 "hi there" to the player given in the argument */
  peerEcho,    /* sends the next message back in Bob's name */
  peerBig,     /* Bob sends a 3000-byte message */
  peerForge,   /* messages that must not count, then a genuine one */
  peerLeave,   /* the peer's machine leaves the session */
  peerBuffers, /* notes the module's buffer sizes */
  peerAnyPort  /* lets the next session take any free port */
};

#ifndef __cplusplus
#include <korvo.h>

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
