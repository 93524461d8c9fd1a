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

/* A type record: its first word is the tag. */
enum { kvTagInt = 1, kvTagFloat = 2, kvTagString = 3, kvTagObject = 5, kvTagVector = 6 };
typedef struct {
  int32_t tag;
} kvType;

typedef struct kvObjType kvObjType;

/* One object: this header, then one 32-bit slot per field, read through `fields`. */
typedef struct kvObj {
  int32_t* fields; /* the first slot while the object lives; 0 once it is deleted */
  struct kvObj* next;
  struct kvObj* prev;
  kvObjType* type; /* 0 only in a list's sentinel */
  int32_t refs;
} kvObj;

/* An object type: tag 5, the used and free sentinels, the field count, then one kvType
   pointer per field. */
struct kvObjType {
  int32_t tag;
  kvObj used;
  kvObj free;
  int32_t fieldCount;
};

/* A sentinel as the program's data holds it: linked to itself, type 0, refs -1. */
#define KV_SENTINEL(s) {0, &(s), &(s), 0, -1}

/* A dimensioned array; D size words follow: the bounds until it is dimensioned, then the
   running element counts. */
typedef struct {
  int32_t* data;
  int32_t tag;
  int32_t dims;
} kvArray;

/* The runtime's type records and support routines. */
extern kvType __kvIntType;
extern kvType __kvFltType;
extern kvObj* __kvObjNew(kvObjType* type);
extern void __kvObjDelete(kvObj* o);
extern void __kvObjStore(kvObj** var, kvObj* o);
extern void __kvDimArray(kvArray* a);
extern void __kvUndimArray(kvArray* a);

/* Runtime strings: cells the program only passes around. */
typedef struct kvStr kvStr;
extern kvStr* __kvStrConst(const char* text);
extern int32_t __kvStrToInt(kvStr* s);

/* System commands. */
extern kvStr* _fcommandline(void);
extern void _fapptitle(kvStr* title, kvStr* closePrompt);

/* Graphics commands. */
extern void _fgraphics(int32_t width, int32_t height, int32_t depth, int32_t mode);
extern int32_t _fbackbuffer(void);
extern void _fsetbuffer(int32_t buffer);
extern void _fflip(int32_t vwait);
extern void _fcls(void);
extern void _fclscolor(int32_t red, int32_t green, int32_t blue);
extern void _fcolor(int32_t red, int32_t green, int32_t blue);
extern void _fplot(int32_t x, int32_t y);
extern void _frect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t solid);
extern void _flockbuffer(int32_t buffer);
extern void _funlockbuffer(int32_t buffer);
extern void _fwritepixelfast(int32_t x, int32_t y, int32_t argb, int32_t buffer);

#endif
