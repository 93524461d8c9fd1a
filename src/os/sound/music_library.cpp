// The music library's table (korvo-music.so).
#include "os/decoders/decoder_tables.h"
#include "os/sound/song_players.h"

KORVO_DECODER_TABLE os::MusicDecoders korvo_music_decoders{
    os::kDecoderTablesVersion, sizeof(os::MusicDecoders), os::open_song};
