/* Shows a window titled "Grüße" (in code page 1252) and writes the character of each key that
   GetKey gives as a step file of its own: "k1", "k2", ... Escape ends it. */
#include <korvo.h>

void __MAIN(void) {
  _fapptitle(__kvStrConst("Gr\xFC\337e"), __kvStrConst(""));
  _fgraphics(320, 200, 0, 2);
  int32_t count = 0;
  for (;;) {
    const int32_t key = _fgetkey();
    if (key == 27) break;
    if (key != 0) {
      ++count;
      int32_t f = _fwritefile(__kvStrConcat(__kvStrConst("k"), __kvStrFromInt(count)));
      _fwriteline(f, __kvStrFromInt(key));
      _fclosefile(f);
    }
    _fdelay(10);
  }
}
