/* The cases a command-table test hands its program one at a time, shared by the C programs
   and the tests that drive them. */
#ifndef COMMAND_CASES_H
#define COMMAND_CASES_H

#include <stdint.h>

/* The commands, in their modules' registration order. */
/* clang-format off */
enum {
  cmdString, cmdLeft, cmdRight, cmdReplace, cmdInstr, cmdMid, cmdUpper, cmdLower, cmdTrim,
  cmdLSet, cmdRSet, cmdChr, cmdAsc, cmdLen, cmdHex, cmdBin, cmdCurrentDate, cmdCurrentTime
};
enum {
  cmdSin, cmdCos, cmdTan, cmdASin, cmdACos, cmdATan, cmdATan2, cmdSqr, cmdFloor, cmdCeil,
  cmdExp, cmdLog, cmdLog10, cmdRnd, cmdRand, cmdSeedRnd
};
/* clang-format on */

typedef struct {
  int32_t command;
  const char* text[3]; /* string arguments, in order */
  int32_t number[2];   /* int arguments, in order */
  float real[2];       /* float arguments, in order */
} CommandCase;

#endif
