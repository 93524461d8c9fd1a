/* The runtime as the socket programs call it (addresses as ints in host order), and what the
   test gives them. */
#ifndef SOCKET_PROGRAM_H
#define SOCKET_PROGRAM_H

#include <korvo.h>
#include <stdint.h>

/* Handles as the test programs name them. */
typedef int32_t Handle;

/* Of the test: the pool's live strings, the case to run, a free TCP port. */
int32_t _ftestlivestrings(void);
extern int32_t __testCase;
extern int32_t __testPort;

#endif
