/* The runtime as the stream, file and bank programs call it, and what the test gives them. */
#ifndef IO_PROGRAM_H
#define IO_PROGRAM_H

#include <korvo.h>
#include <stdint.h>

/* Handles as the test programs name them. */
typedef int32_t Handle;

/* Of the test: the pool's live strings, the case to run, the user library's path. */
int32_t _ftestlivestrings(void);
extern int32_t __testCase;
extern const char __testLibrary[];

#endif
