/* The runtime as the graphics test programs call it, and the case the test gives. */
#include <korvo.h>
#include <stdint.h>

extern int32_t __testCase;
