/* The runtime's stream, file and bank commands as a compiled program calls them: link names,
   cdecl, handles and string cells as 32-bit pointers. */
#ifndef IO_PROGRAM_H
#define IO_PROGRAM_H

#include <stdint.h>

typedef struct kvStr kvStr;
typedef void* Handle;

kvStr* __kvStrConst(const char* text);
void __kvStrRelease(kvStr* s);
int32_t __kvStrCompare(kvStr* a, kvStr* b);

int32_t _feof(Handle stream);
int32_t _freadavail(Handle stream);
int32_t _freadbyte(Handle stream);
int32_t _freadshort(Handle stream);
int32_t _freadint(Handle stream);
float _freadfloat(Handle stream);
kvStr* _freadstring(Handle stream);
kvStr* _freadline(Handle stream);
void _fwritebyte(Handle stream, int32_t value);
void _fwriteshort(Handle stream, int32_t value);
void _fwriteint(Handle stream, int32_t value);
void _fwritefloat(Handle stream, float value);
void _fwritestring(Handle stream, kvStr* text);
void _fwriteline(Handle stream, kvStr* text);
void _fcopystream(Handle from, Handle to, int32_t blockSize);

Handle _fopenfile(kvStr* name);
Handle _freadfile(kvStr* name);
Handle _fwritefile(kvStr* name);
void _fclosefile(Handle file);
int32_t _ffilepos(Handle file);
int32_t _fseekfile(Handle file, int32_t pos);
Handle _freaddir(kvStr* name);
void _fclosedir(Handle dir);
kvStr* _fnextfile(Handle dir);
kvStr* _fcurrentdir(void);
void _fchangedir(kvStr* dir);
void _fcreatedir(kvStr* dir);
void _fdeletedir(kvStr* dir);
int32_t _ffilesize(kvStr* file);
int32_t _ffiletype(kvStr* file);
void _fcopyfile(kvStr* file, kvStr* to);
void _fdeletefile(kvStr* file);

Handle _fcreatebank(int32_t size);
void _ffreebank(Handle bank);
int32_t _fbanksize(Handle bank);
void _fresizebank(Handle bank, int32_t size);
void _fcopybank(Handle from, int32_t fromOffset, Handle to, int32_t toOffset, int32_t count);
int32_t _fpeekbyte(Handle bank, int32_t offset);
int32_t _fpeekshort(Handle bank, int32_t offset);
int32_t _fpeekint(Handle bank, int32_t offset);
float _fpeekfloat(Handle bank, int32_t offset);
void _fpokebyte(Handle bank, int32_t offset, int32_t value);
void _fpokeshort(Handle bank, int32_t offset, int32_t value);
void _fpokeint(Handle bank, int32_t offset, int32_t value);
void _fpokefloat(Handle bank, int32_t offset, float value);
int32_t _freadbytes(Handle bank, Handle stream, int32_t offset, int32_t count);
int32_t _fwritebytes(Handle bank, Handle stream, int32_t offset, int32_t count);
int32_t _fcalldll(kvStr* library, kvStr* procedure, Handle in, Handle out);

/* Of the test: the pool's live strings, the case to run, the user library's path. */
int32_t _ftestlivestrings(void);
extern int32_t __testCase;
extern const char __testLibrary[];

#endif
