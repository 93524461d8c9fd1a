/* Forced into every runtime source outside src/os: the platform libraries' headers sit on the
   compiler's default include path, so linking them privately to the os layer alone cannot keep
   them out. Each name below is declared by one of those headers; including it here is an error. */
#pragma GCC poison SDL_Init
#pragma GCC poison png_create_read_struct jpeg_CreateDecompress
#pragma GCC poison FT_Init_FreeType
#pragma GCC poison FcInit
#pragma GCC poison avformat_open_input avcodec_open2 av_frame_alloc av_get_bytes_per_sample
#pragma GCC poison sws_scale swr_alloc
#pragma GCC poison xmp_create_context
#pragma GCC poison ov_open_callbacks vorbis_info_init ogg_sync_init
#pragma GCC poison new_fluid_synth
#pragma GCC poison sodium_init
