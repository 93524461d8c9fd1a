/* One failing check per case; _vreached is set only when the check does not end the program. */
#include "image_program.h"

int32_t _vreached;

void __MAIN(void) {
  Handle image = _fcreateimage(8, 8, 1);
  switch (__testCase) {
    case 1: _fimagewidth(_fcreateimage(16, 16, 0)); break;
    case 2: _fdrawimage((Handle)16, 0, 0, 0); break;
    case 3: _fdrawimage(image, 0, 0, -1); break;
    case 4: _floadanimimage(__kvStrConst("none.bmp"), 16, 16, 0, 0); break;
    case 5: _floadanimimage(__kvStrConst("none.bmp"), 16, 16, -1, 1); break;
    case 6:
      _ffreeimage(image);
      _fmaskimage(image, 1, 2, 3);
      break;
    case 7: _fsavebuffer((Handle)16, __kvStrConst("x.bmp")); break;
    default:
      _ffreeimage(image);
      _ffreeimage(image);
      _ffreeimage((Handle)16);
      break;
  }
  _vreached = 1;
}
