/* The system commands and the test host's routines as a compiled program reaches them: under
   their link names, string arguments as fresh cells that the callee releases. */
#ifndef SYSTEM_PROGRAM_H
#define SYSTEM_PROGRAM_H

#include <stdint.h>

typedef struct kvStr kvStr;

extern void _fend(void);
extern void _fstop(void);
extern void _fapptitle(kvStr* title, kvStr* close_prompt);
extern void _fruntimeerror(kvStr* message);
extern void _fexecfile(kvStr* command);
extern void _fdelay(int32_t millisecs);
extern int32_t _fmillisecs(void);
extern kvStr* _fcommandline(void);
extern kvStr* _fsystemproperty(kvStr* property);
extern kvStr* _fgetenv(kvStr* env_var);
extern void _fsetenv(kvStr* env_var, kvStr* value);
extern int32_t _fcreatetimer(int32_t hertz);
extern int32_t _fwaittimer(int32_t timer);
extern void _ffreetimer(int32_t timer);
extern void _fdebuglog(kvStr* text);
extern void __kvDebugStmt(int32_t a, int32_t b);
extern void __kvDebugEnter(int32_t a, int32_t b, int32_t c);
extern void __kvDebugLeave(void);
extern kvStr* __kvStrConst(const char* text);
extern kvStr* __kvStrFromInt(int32_t n);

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
