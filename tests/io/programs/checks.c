/* One failing check per case; _vreached is set only when the check does not end the program. */
#include "io.h"

int32_t _vreached;

void __MAIN(void) {
  Handle bank = _fcreatebank(2);
  switch (__testCase) {
    case 1: _fpeekbyte(bank, 2); break;
    case 2: _fpokeint(bank, -1, 0); break;
    case 3: _freadint(bank); break;
    case 4: _fwriteline(bank, __kvStrConst("lost")); break;
    case 5: _fnextfile(bank); break;
    case 6: _fclosefile(bank); break;
    case 7: _fbanksize((Handle)16); break;
    case 8: _fcalldll(__kvStrConst("x"), __kvStrConst("y"), bank, (Handle)16); break;
    case 9: _fcopystream(_fwritefile(__kvStrConst("a")), _fwritefile(__kvStrConst("b")), 0); break;
    case 10: _fcreatebank(-1); break;
    default: break;
  }
  _vreached = 1;
}
