/* Writes a file it never closes, then shows its frames until something ends it: red for 20
   frames, blue for 20, and so on; in a 320 x 200 window titled "Frames", or in a 640 x 480
   full-screen mode, chosen by the role it is built with. */
#include <korvo.h>

void __MAIN(void) {
  int32_t out = _fwritefile(__kvStrConst("out.txt"));
  for (int32_t i = 0; i < 300; ++i) _fwriteline(out, __kvStrFromInt(i));
#if defined(ROLE_WINDOW)
  _fapptitle(__kvStrConst("Frames"), __kvStrConst(""));
  _fgraphics(320, 200, 0, 2);
#elif defined(ROLE_FULL_SCREEN)
  _fgraphics(640, 480, 32, 1);
#endif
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
