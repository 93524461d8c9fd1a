/* How a program ends: traps, faults and sizes past what the heap gives. The case is the first
   character of the command line, a number after a blank its size; results go to out.txt as
   lines, and the file is left open for the end of the run to write out. */
#include <korvo.h>

typedef int32_t Handle;

/* A one-dimensional array with its one size word. */
struct kvArray1 {
  int32_t* data;
  int32_t tag;
  int32_t dims;
  int32_t size[1];
};

static struct kvArray1 numbers = {0, 1, 1, {0}};
static Handle out;

static void put(int32_t n) { _fwriteline(out, __kvStrFromInt(n)); }

static void put_bank(Handle bank, int32_t size) {
  put(_fbanksize(bank));
  _fpokebyte(bank, size - 1, 7);
  put(_fpeekbyte(bank, size - 1));
}

void __MAIN(void) {
  out = _fwritefile(__kvStrConst("out.txt"));
  const int32_t which = __kvStrToInt(_fmid(_fcommandline(), 1, 1));
  const int32_t n = __kvStrToInt(_fmid(_fcommandline(), 3, -1));
  volatile int32_t dividend = -2147483647 - 1, divisor = -1;
  _fwriteline(out, __kvStrConst("written"));
  switch (which) {
    case 1: __asm__ volatile("int3"); break;
    case 2: __asm__ volatile("hlt"); break;
    case 3: put(dividend / divisor); break;
    case 4: put_bank(_fcreatebank(n), n); break;
    case 5: {
      Handle bank = _fcreatebank(16);
      _fresizebank(bank, n);
      put_bank(bank, n);
      break;
    }
    case 6:
      numbers.size[0] = n;
      __kvDimArray((kvArray*)&numbers);
      put(numbers.data[n]);
      break;
    case 7:
      put(_fcreateimage(n, 1, 1) != 0);
      put(_fcreateimage(1, n, 1) != 0);
      put(_fcreateimage(n, n, 1) != 0);
      break;
    case 8: {
      Handle image = _fcreateimage(8, 8, 1);
      _fresizeimage(image, (float)n, 8.0f);
      put(_fimagewidth(image));
      break;
    }
    case 9:
      _fwriteline(out, _fcommandline());
      _fwriteline(out, _fcurrentdir());
      _fwriteline(out, _fgetenv(__kvStrConst("korvo_child_var")));
      break;
    default: break;
  }
  _fwriteline(out, __kvStrConst("went on"));
}
