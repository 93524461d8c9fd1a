/* One failing font check per case; _vreached is set only when the check does not end the
   program. */
#include "draw_commands_program.h"

int32_t _vreached;

void __MAIN(void) {
  int32_t font = _floadfont(__kvStrConst("courier"), 20, 0, 0, 0);
  switch (__testCase) {
    case 1: _fsetfont(16); break;
    case 2: _ffreefont(16); break;
    case 3:
      _ffreefont(font);
      _fsetfont(font);
      break;
    case 4:
      _ffreefont(font);
      _ffreefont(font);
      break;
    case 5:
      _fsetfont(font);
      _ffreefont(font);
      _ffreefont(0);
      break;
    default:
      _fsetfont(font);
      _ffreefont(font);
      break;
  }
  _vreached = 1;
}
