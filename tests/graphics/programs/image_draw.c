/* Images made, drawn, transformed, saved and freed; every result lands in _vseen. */
#include "image_program.h"

int32_t _vseen[16];
int32_t _vliveBefore, _vliveAfter;

void __MAIN(void) {
  _vliveBefore = _ftestlivestrings();
  Handle image = _fcreateimage(4, 4, 2);
  /* Drawing goes into the image's own buffer, so the red rectangle fills the 4x4 image. */
  _fsetbuffer(_fimagebuffer(image, 1));
  _fcolor(255, 0, 0);
  _frect(0, 0, 4, 4, 1);
  _fsetbuffer(_ffrontbuffer());
  /* The same image is drawn twice, differing only in the last argument, at 10,10 and at 20,10. */
  _fdrawimage(image, 10, 10, 1);
  _fdrawimage(image, 20, 10, 0);
  /* 13,13 is the last pixel of the copy drawn at 10,10, and 20,10 is the first pixel of the copy
     drawn at 20,10. */
  _vseen[0] = _freadpixel(13, 13, 0);
  _vseen[1] = _freadpixel(20, 10, 0);

  _fscaleimage(image, 2.0f, 3.0f);
  _vseen[2] = _fimagewidth(image);
  _vseen[3] = _fimageheight(image);
  _ftformimage(image, 0.5f, 0.0f, 0.0f, 0.25f);
  _vseen[4] = _fimagewidth(image);
  _vseen[5] = _fimageheight(image);
  _frotateimage(image, 0.0f);
  _vseen[6] = _fimagewidth(image);
  _fmidhandle(image);
  _vseen[7] = _fimagexhandle(image);

  _vseen[8] = _floadimage(__kvStrConst("missing.png")) == 0;
  _vseen[9] = _fsaveimage(image, __kvStrConst("frame.bmp"), 1);
  _vseen[10] = _fsavebuffer(_ffrontbuffer(), __kvStrConst("front.bmp"));
  /* Loads the file saved above under an upper-case name. */
  Handle loaded = _floadimage(__kvStrConst("FRAME.BMP"));
  _vseen[11] = loaded != 0 ? _fimagewidth(loaded) : -1;
  _vseen[12] = _fimagescollide(image, 0, 0, 1, loaded, 0, 0, 0);
  _vseen[13] = _frectsoverlap(0, 0, 10, 10, 9, 9, 10, 10);
  _ffreeimage(image);
  /* The image is freed a second time on purpose. */
  _ffreeimage(image);
  _vseen[14] = _floadbuffer(_ffrontbuffer(), __kvStrConst("front.bmp"));
  /* Compared with _vliveBefore to show that every string argument was released. */
  _vliveAfter = _ftestlivestrings();
}
