/* Calls each string command as compiled code does: fresh argument cells from literals, the
   result handed on to the test, which owns it. */
#include <korvo.h>
#include "command_cases.h"

/* The test's routines. */
extern int32_t _ftestnextcase(CommandCase* c);
/* Receives a result cell together with the argument cell it came from, or 0 where there is none. */
extern void _fteststring(kvStr* result, kvStr* argument);
extern void _ftestint(int32_t result);

void __MAIN(void) {
  CommandCase c;
  while (_ftestnextcase(&c)) {
    /* A null text gives a null cell, so a case can pass no string at all. */
    kvStr* s = c.text[0] ? __kvStrConst(c.text[0]) : 0;
    switch (c.command) {
      /* The argument cell goes along so the test can tell whether the result reuses it. */
      case cmdString: _fteststring(_fstring(s, c.number[0]), s); break;
      case cmdLeft: _fteststring(_fleft(s, c.number[0]), s); break;
      case cmdRight: _fteststring(_fright(s, c.number[0]), s); break;
      case cmdReplace: {
        /* from is made in its own statement because C leaves argument evaluation order
           unspecified; this creates from's cell before the third one. */
        kvStr* from = __kvStrConst(c.text[1]);
        _fteststring(_freplace(s, from, __kvStrConst(c.text[2])), s);
        break;
      }
      case cmdInstr: _ftestint(_finstr(s, __kvStrConst(c.text[1]), c.number[0])); break;
      case cmdMid: _fteststring(_fmid(s, c.number[0], c.number[1]), s); break;
      case cmdUpper: _fteststring(_fupper(s), s); break;
      case cmdLower: _fteststring(_flower(s), s); break;
      case cmdTrim: _fteststring(_ftrim(s), s); break;
      case cmdLSet: _fteststring(_flset(s, c.number[0]), s); break;
      case cmdRSet: _fteststring(_frset(s, c.number[0]), s); break;
      /* Commands without a string argument pass 0 in its place. */
      case cmdChr: _fteststring(_fchr(c.number[0]), 0); break;
      case cmdAsc: _ftestint(_fasc(s)); break;
      case cmdLen: _ftestint(_flen(s)); break;
      case cmdHex: _fteststring(_fhex(c.number[0]), 0); break;
      case cmdBin: _fteststring(_fbin(c.number[0]), 0); break;
      case cmdCurrentDate: _fteststring(_fcurrentdate(), 0); break;
      case cmdCurrentTime: _fteststring(_fcurrenttime(), 0); break;
    }
  }
}
