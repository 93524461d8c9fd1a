/* Writes a file in every format, reads it back, walks a directory, moves a bank through a file
   and calls a user library on banks; notes what it sees in _vseen and the pool's live strings
   before and after. Case 1 leaves a file and a bank open for the shut-down to close. */
#include "io.h"

int32_t _vseen[24];
float _vfloats[2];
int32_t _vliveBefore, _vliveAfter;

static kvStr* text(const char* t) { return __kvStrConst(t); }
static int32_t is(kvStr* s, const char* t) { return __kvStrCompare(s, text(t)) == 0; }

void __MAIN(void) {
  _vliveBefore = _ftestlivestrings();

  Handle f = _fwritefile(text("program.dat"));
  _fwriteline(f, text("hello"));
  _fwritestring(f, text("abc"));
  _fwritefloat(f, 1.5f);
  _fwriteint(f, -7);
  _fwriteshort(f, -1);
  _fwritebyte(f, 300);
  _fclosefile(f);

  f = _freadfile(text("PROGRAM.DAT"));
  _vseen[0] = is(_freadline(f), "hello");
  _vseen[1] = is(_freadstring(f), "abc");
  _vfloats[0] = _freadfloat(f);
  _vseen[2] = _freadint(f);
  _vseen[3] = _freadshort(f);
  _vseen[4] = _freadbyte(f);
  _vseen[5] = _feof(f);
  _vseen[6] = _ffilepos(f);
  _fclosefile(f);
  _vseen[7] = _ffilesize(text("program.dat"));
  _vseen[8] = _ffiletype(text("program.dat"));

  _fcreatedir(text("sub"));
  _fcopyfile(text("program.dat"), text("sub\\copy.dat"));
  Handle dir = _freaddir(text("SUB\\"));
  int32_t entries = 0;
  while (!is(_fnextfile(dir), "")) entries += 1;
  _fclosedir(dir);
  _vseen[9] = entries;
  _fchangedir(text("sub"));
  kvStr* here = _fcurrentdir();
  __kvStrRelease(here);
  _vseen[10] = _ffiletype(text("copy.dat"));
  _fchangedir(text(".."));
  _fdeletefile(text("sub/copy.dat"));
  _fdeletedir(text("sub"));
  _vseen[11] = _ffiletype(text("sub"));
  _vseen[22] = _ffiletype(text("missing"));

  Handle bank = _fcreatebank(6);
  _fpokefloat(bank, 1, -2.5f);
  _vfloats[1] = _fpeekfloat(bank, 1);
  _fpokeshort(bank, 0, 0x1234);
  f = _fopenfile(text("program.dat"));
  _vseen[12] = _fwritebytes(bank, f, 0, 6);
  _fseekfile(f, 0);
  Handle back = _fcreatebank(8);
  _vseen[13] = _freadbytes(back, f, 2, 6);
  _vseen[14] = _fpeekshort(back, 2);
  _fclosefile(f);

  Handle in = _fcreatebank(3), out = _fcreatebank(4);
  _fpokebyte(in, 0, 1);
  _fpokebyte(in, 1, 2);
  _fpokebyte(in, 2, 3);
  _vseen[15] = _fcalldll(text(__testLibrary), text("sum_into"), in, out);
  _vseen[16] = _fpeekint(out, 0);
  _vseen[17] = _fcalldll(text(__testLibrary), text("sum_into"), 0, 0);
  _vseen[18] = _fcalldll(text(__testLibrary), text("no_such_procedure"), in, out);
  _vseen[19] = _fcalldll(text("no_such_library.so"), text("sum_into"), in, out);
  _ffreebank(in);
  _ffreebank(out);
  _ffreebank(bank);
  _ffreebank(bank);

  if (__testCase == 1) {
    Handle left = _fwritefile(text("left.dat"));
    _fwritestring(left, text("kept"));
    _fcreatebank(100);
  } else {
    _ffreebank(back);
  }
  _vliveAfter = _ftestlivestrings();
}
