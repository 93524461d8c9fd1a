// The music library's table (korvo-music.so).
#include "os/decoders/decoder_tables.h"
#include "os/decoders/library_host.h"
#include "os/sound/song_players.h"

// Fills the music decoder table: the shared header of table version, table size and host attach
// call, then open_song as the opener.
KORVO_DECODER_TABLE os::MusicDecoders korvo_music_decoders{
    {os::kDecoderTablesVersion, sizeof(os::MusicDecoders), os::attach_library_host}, os::open_song};
