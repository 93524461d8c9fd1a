/* The embedded program. */
#include "korvo.h"

/* The Data statements, in program order. */
kvData __DATA[] = {
    {kvDataEnd, {0}},
};

/* Type player: score (int), x (float). */
struct {
  kvObjType type;
  kvType* fields[2];
} _tplayer = {
    {kvTagObject, KV_SENTINEL(_tplayer.type.used), KV_SENTINEL(_tplayer.type.free), 2},
    {&__kvIntType, &__kvFltType},
};

/* Dim scores(9): ints, one dimension. */
struct {
  kvArray array;
  int32_t sizes[1];
} _ascores = {{0, kvTagInt, 1}, {9}};

/* Globals: one 32-bit slot each, 0 at start. */
int32_t _vscore;
int32_t _vhighscore;
kvObj* _vplayer;

/* The main block; the program's entry, at offset 0 of the linked block. */
void __MAIN(void) {
  __kvUndimArray(&_ascores.array);
  _ascores.sizes[0] = 9;
  __kvDimArray(&_ascores.array);

  __kvObjStore(&_vplayer, __kvObjNew(&_tplayer.type));
  _vplayer->fields[0] = 100;
  _ascores.array.data[9] = _vplayer->fields[0];
  _vhighscore = _ascores.array.data[9];
  __kvObjDelete(_vplayer);
  __kvObjStore(&_vplayer, 0);
}
