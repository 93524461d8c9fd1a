/* Three windowed modes in a row, the last of the same size as the first: the window is centred
   for each, so it ends where the first one put it. It then waits for the test to end it. */
#include <korvo.h>

void __MAIN(void) {
  _fapptitle(__kvStrConst("Places"), __kvStrConst(""));
  _fgraphics(320, 240, 0, 2);
  _fgraphics(200, 100, 0, 2);
  _fgraphics(320, 240, 0, 2);
  for (;;) _fdelay(1000);
}
