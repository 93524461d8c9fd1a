/* The graphics commands that the image programs call, as compiled code reaches them: link
   names, cdecl, handles and string cells as 32-bit pointers, floats as singles. */
#ifndef IMAGE_PROGRAM_H
#define IMAGE_PROGRAM_H

#include <stdint.h>

typedef struct kvStr kvStr;
typedef void* Handle;

kvStr* __kvStrConst(const char* text);

extern int32_t __testCase;
int32_t _ftestlivestrings(void);

Handle _ffrontbuffer(void);
void _fsetbuffer(Handle buffer);
void _fcolor(int32_t red, int32_t green, int32_t blue);
void _frect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t solid);
int32_t _freadpixel(int32_t x, int32_t y, Handle buffer);
int32_t _fsavebuffer(Handle buffer, kvStr* file);
int32_t _floadbuffer(Handle buffer, kvStr* file);

Handle _floadimage(kvStr* file);
Handle _fcreateimage(int32_t width, int32_t height, int32_t frames);
Handle _floadanimimage(kvStr* file, int32_t cellWidth, int32_t cellHeight, int32_t first,
                       int32_t count);
void _ffreeimage(Handle image);
int32_t _fsaveimage(Handle image, kvStr* file, int32_t frame);
Handle _fimagebuffer(Handle image, int32_t frame);
void _fdrawimage(Handle image, int32_t x, int32_t y, int32_t frame);
void _fmaskimage(Handle image, int32_t red, int32_t green, int32_t blue);
void _fmidhandle(Handle image);
int32_t _fimagewidth(Handle image);
int32_t _fimageheight(Handle image);
int32_t _fimagexhandle(Handle image);
void _fscaleimage(Handle image, float xScale, float yScale);
void _frotateimage(Handle image, float angle);
void _ftformimage(Handle image, float a, float b, float c, float d);
int32_t _fimagescollide(Handle image1, int32_t x1, int32_t y1, int32_t frame1, Handle image2,
                        int32_t x2, int32_t y2, int32_t frame2);
int32_t _frectsoverlap(int32_t x1, int32_t y1, int32_t width1, int32_t height1, int32_t x2,
                       int32_t y2, int32_t width2, int32_t height2);

#endif
