/* What the line, oval, text, font and movie programs call besides the runtime's commands. */
#ifndef DRAW_COMMANDS_PROGRAM_H
#define DRAW_COMMANDS_PROGRAM_H

#include "graphics.h"

/* Of the test: the pool's live strings and a movie file of six frames. */
int32_t _ftestlivestrings(void);
extern const char __testMovie[];

#endif
