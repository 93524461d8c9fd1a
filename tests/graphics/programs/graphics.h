/* The graphics commands under their link names, for the test programs. */
#include <stdint.h>

typedef struct kvStr kvStr;
extern void _fgraphics(int32_t width, int32_t height, int32_t depth, int32_t mode);
extern void _fendgraphics(void);
extern int32_t _fgraphicswidth(void);
extern int32_t _fgraphicsheight(void);
extern int32_t _fgraphicsdepth(void);
extern int32_t _ffrontbuffer(void);
extern int32_t _fbackbuffer(void);
extern int32_t _fgraphicsbuffer(void);
extern void _fsetbuffer(int32_t buffer);
extern void _flockbuffer(int32_t buffer);
extern void _funlockbuffer(int32_t buffer);
extern int32_t _freadpixel(int32_t x, int32_t y, int32_t buffer);
extern void _fwritepixel(int32_t x, int32_t y, int32_t argb, int32_t buffer);
extern int32_t _freadpixelfast(int32_t x, int32_t y, int32_t buffer);
extern void _fwritepixelfast(int32_t x, int32_t y, int32_t argb, int32_t buffer);
extern void _fcopypixel(int32_t sx, int32_t sy, int32_t src, int32_t dx, int32_t dy, int32_t dest);
extern void _fcopypixelfast(int32_t sx, int32_t sy, int32_t src, int32_t dx, int32_t dy, int32_t dest);
extern void _forigin(int32_t x, int32_t y);
extern void _fviewport(int32_t x, int32_t y, int32_t width, int32_t height);
extern void _fcolor(int32_t red, int32_t green, int32_t blue);
extern void _fgetcolor(int32_t x, int32_t y);
extern int32_t _fcolorred(void);
extern int32_t _fcolorgreen(void);
extern int32_t _fcolorblue(void);
extern void _fclscolor(int32_t red, int32_t green, int32_t blue);
extern void _fcls(void);
extern void _fplot(int32_t x, int32_t y);
extern void _frect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t solid);
extern void _fcopyrect(int32_t sx, int32_t sy, int32_t width, int32_t height, int32_t dx, int32_t dy,
                       int32_t src, int32_t dest);
extern void _fflip(int32_t vwait);
extern void _fvwait(int32_t frames);
extern int32_t _fscanline(void);
extern int32_t _fcountgfxdrivers(void);
extern kvStr* _fgfxdrivername(int32_t driver);
extern void _fsetgfxdriver(int32_t driver);
extern int32_t _fcountgfxmodes(void);
extern int32_t _fgfxmodeexists(int32_t width, int32_t height, int32_t depth);
extern int32_t _fgfxmodewidth(int32_t mode);
extern int32_t _fgfxmodeheight(int32_t mode);
extern int32_t _fgfxmodedepth(int32_t mode);
extern int32_t _favailvidmem(void);
extern int32_t _ftotalvidmem(void);
extern void _fshowpointer(void);
extern void _fhidepointer(void);
extern int32_t __kvStrCompare(kvStr* a, kvStr* b);
extern kvStr* __kvStrConst(const char* text);

extern int32_t __testCase;
