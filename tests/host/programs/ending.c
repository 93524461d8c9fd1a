/* How a program ends: traps, faults and sizes past what the heap gives. The case is the first
   character of the command line, a number after a blank its size; results go to out.txt as
   lines, and the file is left open for the end of the run to write out. */
#include <stdint.h>

typedef struct kvStr kvStr;
typedef void* Handle;

kvStr* __kvStrConst(const char* text);
kvStr* __kvStrFromInt(int32_t n);
int32_t __kvStrToInt(kvStr* s);
kvStr* _fmid(kvStr* s, int32_t start, int32_t count);
kvStr* _fcommandline(void);
kvStr* _fcurrentdir(void);
kvStr* _fgetenv(kvStr* name);
Handle _fwritefile(kvStr* name);
void _fwriteline(Handle stream, kvStr* text);
Handle _fcreatebank(int32_t size);
void _fresizebank(Handle bank, int32_t size);
int32_t _fbanksize(Handle bank);
void _fpokebyte(Handle bank, int32_t offset, int32_t value);
int32_t _fpeekbyte(Handle bank, int32_t offset);
Handle _fcreateimage(int32_t width, int32_t height, int32_t frames);
void _fresizeimage(Handle image, float width, float height);
int32_t _fimagewidth(Handle image);

struct kvArray1 {
  int32_t* data;
  int32_t tag;
  int32_t dims;
  int32_t size[1];
};
void __kvDimArray(struct kvArray1* a);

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
      __kvDimArray(&numbers);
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
