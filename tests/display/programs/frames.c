/* Writes a file it never closes, then shows its frames until something ends it: red for 20
   frames, blue for 20, and so on, in a window titled "Frames". */
#include <korvo.h>

void __MAIN(void) {
  int32_t out = _fwritefile(__kvStrConst("out.txt"));
  for (int32_t i = 0; i < 300; ++i) _fwriteline(out, __kvStrFromInt(i));
  _fapptitle(__kvStrConst("Frames"), __kvStrConst(""));
  _fgraphics(320, 200, 0, 2);
  _fsetbuffer(_fbackbuffer());
  for (int32_t frame = 0;; ++frame) {
    if (frame / 20 % 2 == 0)
      _fclscolor(255, 0, 0);
    else
      _fclscolor(0, 0, 255);
    _fcls();
    _fflip(1);
  }
}
