/* The embedded program. */
#include "korvo.h"

/* The Data statements, in program order. */
kvData __DATA[] = {
    {kvDataEnd, {0}},
};

/* Globals: one 32-bit slot each, 0 at start. */
int32_t _vscore;
int32_t _vhighscore;

/* The main block; the program's entry, at offset 0 of the linked block. */
void __MAIN(void) {}
