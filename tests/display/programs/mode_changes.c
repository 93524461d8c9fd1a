/* A program that opens one display mode after another (windows, scaled windows, full screen, of
   several sizes) for as long as it runs, writing a line to a file it never closes after each;
   "count" says how many lines it has written. */
#include <korvo.h>

static void note(const char* step, int32_t value) {
  int32_t f = _fwritefile(__kvStrConst(step));
  _fwriteline(f, __kvStrFromInt(value));
  _fclosefile(f);
}

static const int32_t modes[][3] = {{320, 240, 2}, {400, 300, 3}, {640, 480, 1}, {200, 150, 2},
                                   {800, 600, 1}, {320, 200, 3}, {640, 480, 2}};

void __MAIN(void) {
  int32_t out = _fwritefile(__kvStrConst("out.txt"));
  for (int32_t i = 0;; ++i) {
    const int32_t* m = modes[i % (int32_t)(sizeof modes / sizeof modes[0])];
    _fgraphics(m[0], m[1], 0, m[2]);
    _fwriteline(out, __kvStrFromInt(i));
    note("count", i + 1);
  }
}
