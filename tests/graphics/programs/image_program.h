/* The runtime as the image programs call it, and what the test gives them. */
#ifndef IMAGE_PROGRAM_H
#define IMAGE_PROGRAM_H

#include <korvo.h>
#include <stdint.h>

/* Handles as the test programs name them. */
typedef int32_t Handle;

extern int32_t __testCase;
int32_t _ftestlivestrings(void);

#endif
