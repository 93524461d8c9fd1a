/* The runtime and the test host's routines as the system programs reach them: under their link
   names, string arguments as fresh cells that the callee releases. */
#ifndef SYSTEM_PROGRAM_H
#define SYSTEM_PROGRAM_H

#include <korvo.h>
#include <stdint.h>

/* The test host: the case to run, the texts the test gives, a note for the test (the cell is
   released), the end request and a close of the window posted, the live string cells, the
   window's title and close prompt as "title|prompt". */
extern int32_t __testCase;
extern int32_t __testArgCount;
extern kvStr* _ftestarg(int32_t index);
extern void _ftestnote(kvStr* text);
extern void _ftestpostend(void);
extern void _ftestclose(void);
extern int32_t _ftestlivestrings(void);
extern kvStr* _ftesttitle(void);

#define S(text) __kvStrConst(text)
#define NOTE_INT(n) _ftestnote(__kvStrFromInt(n))

#endif
