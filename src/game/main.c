/* The embedded program: a 640 x 480 window with a moving scene, drawn on the back buffer and
   flipped 60 times a second until the window is closed. A number on the command line ends it
   after that many frames instead. */
#include <korvo.h>

/* The Data statements, in program order. */
kvData __DATA[] = {
    {kvDataEnd, {0}},
};

/* Type player: score (int), x (float). */
struct {
  kvObjType type;
  kvType* fields[2];
} _tplayer = {
    {kvTagObject, KV_SENTINEL(_tplayer.type.used), KV_SENTINEL(_tplayer.type.free), 2},
    {&__kvIntType, &__kvFltType},
};

/* Dim scores(9): ints, one dimension. */
struct {
  kvArray array;
  int32_t sizes[1];
} _ascores = {{0, kvTagInt, 1}, {9}};

/* Globals: one 32-bit slot each, 0 at start. */
int32_t _vscore;
int32_t _vhighscore;
kvObj* _vplayer;
int32_t _vframes; /* frames to draw; 0 draws until the window is closed */
int32_t _vframe;

enum { kWidth = 640, kHeight = 480, kGround = 400, kBox = 60, kSunX = 520, kSunY = 40, kSun = 64 };

/* The star field: a fixed scatter from a small linear congruential sequence. */
static uint32_t next_star(uint32_t s) { return s * 1103515245u + 12345u; }

static void draw_sky(int32_t frame) {
  _fclscolor(24, 40, 96);
  _fcls();
  uint32_t s = 7;
  for (int32_t i = 0; i < 60; ++i) {
    s = next_star(s);
    int32_t x = (int32_t)((s >> 8) % kWidth);
    s = next_star(s);
    int32_t y = (int32_t)((s >> 8) % (kGround - 80));
    int32_t bright = ((i + frame / 8) % 5) == 0 ? 255 : 170;
    _fcolor(bright, bright, bright);
    _fplot(x, y);
  }
}

/* A sun of single pixels: a disc whose colour deepens toward its rim. */
static void draw_sun(void) {
  _flockbuffer(0);
  for (int32_t y = 0; y < kSun; ++y)
    for (int32_t x = 0; x < kSun; ++x) {
      int32_t dx = 2 * x - kSun + 1, dy = 2 * y - kSun + 1;
      int32_t d = dx * dx + dy * dy;
      if (d > kSun * kSun) continue;
      int32_t green = 240 - d * 120 / (kSun * kSun);
      _fwritepixelfast(kSunX + x, kSunY + y,
                       (int32_t)(0xFF000000u | 0xFF0000u | (uint32_t)green << 8), 0);
    }
  _funlockbuffer(0);
}

static void draw_ground(void) {
  _fcolor(40, 160, 64);
  _frect(0, kGround, kWidth, kHeight - kGround, 1);
  /* The scores as columns standing on the ground. */
  for (int32_t i = 0; i <= 9; ++i) {
    int32_t h = _ascores.array.data[i];
    _fcolor(200, 200, 220);
    _frect(20 + i * 24, kGround - h, 16, h, 1);
  }
}

static void draw_box(int32_t x) {
  _fcolor(240, 160, 32);
  _frect(x, kGround - kBox, kBox, kBox, 1);
  _fcolor(255, 255, 255);
  _frect(x, kGround - kBox, kBox, kBox, 0);
}

/* The main block; the program's entry, at offset 0 of the linked block. */
void __MAIN(void) {
  __kvUndimArray(&_ascores.array);
  _ascores.sizes[0] = 9;
  __kvDimArray(&_ascores.array);

  __kvObjStore(&_vplayer, __kvObjNew(&_tplayer.type));
  _vplayer->fields[0] = 100;
  _ascores.array.data[9] = _vplayer->fields[0];
  _vhighscore = _ascores.array.data[9];
  for (int32_t i = 0; i < 9; ++i) _ascores.array.data[i] = 10 + i * 10;

  _vframes = __kvStrToInt(_fcommandline());
  _fapptitle(__kvStrConst("Korvo"), __kvStrConst(""));
  _fgraphics(kWidth, kHeight, 0, 2);
  _fsetbuffer(_fbackbuffer());

  float speed = 3.0f;
  for (_vframe = 0; _vframes == 0 || _vframe < _vframes; ++_vframe) {
    float x = ((float*)_vplayer->fields)[1] + speed;
    if (x < 0.0f || x > (float)(kWidth - kBox)) {
      speed = -speed;
      x += 2.0f * speed;
    }
    ((float*)_vplayer->fields)[1] = x;
    _vscore = (int32_t)x;

    draw_sky(_vframe);
    draw_sun();
    draw_ground();
    draw_box(_vscore);
    _fflip(1);
  }

  __kvObjDelete(_vplayer);
  __kvObjStore(&_vplayer, 0);
}
