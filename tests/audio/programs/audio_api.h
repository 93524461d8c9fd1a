/* The audio commands and the support routines a program calls, under their link names. */
#include <stdint.h>

typedef struct kvStr kvStr;
extern kvStr* __kvStrConst(const char* text);

extern int32_t _floadsound(kvStr* filename);
extern void _ffreesound(int32_t sound);
extern void _floopsound(int32_t sound);
extern void _fsoundpitch(int32_t sound, int32_t pitch);
extern void _fsoundvolume(int32_t sound, float volume);
extern void _fsoundpan(int32_t sound, float pan);
extern int32_t _fplaysound(int32_t sound);
extern int32_t _fplaymusic(kvStr* midifile);
extern int32_t _fplaycdtrack(int32_t track, int32_t mode);
extern void _fstopchannel(int32_t channel);
extern void _fpausechannel(int32_t channel);
extern void _fresumechannel(int32_t channel);
extern void _fchannelpitch(int32_t channel, int32_t pitch);
extern void _fchannelvolume(int32_t channel, float volume);
extern void _fchannelpan(int32_t channel, float pan);
extern int32_t _fchannelplaying(int32_t channel);

/* Of the test host. */
extern int32_t _ftestlivestrings(void);
extern void _ftestsound(int32_t sound);
