/* The runtime as the audio programs call it, and the test host's routines. */
#include <korvo.h>
#include <stdint.h>

/* Of the test host. */
extern int32_t _ftestlivestrings(void);
extern void _ftestsound(int32_t sound);
extern int32_t _ftestaudioopen(void);
