// The music library's table (korvo-music.so).
#include "os/decoder_tables.h"
#include "os/song_players.h"

KORVO_DECODER_TABLE os::MusicDecoders korvo_music_decoders{
    os::kDecoderTablesVersion, sizeof(os::MusicDecoders), os::open_song};
