/* The runtime as the program sees it: the records it shares with the runtime and, as the game
   needs them, the commands and support routines under their link names. */
#ifndef KORVO_H
#define KORVO_H

#include <stdint.h>

/* One Data item: 8 bytes, the last of a table with tag 0. */
enum { kvDataEnd = 0, kvDataInt = 1, kvDataFloat = 2, kvDataText = 4 };
typedef struct {
  int32_t tag;
  union {
    int32_t i;
    float f;
    const char* text;
  } value;
} kvData;

#endif
