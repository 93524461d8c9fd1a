#pragma once

// Hands the decoder libraries what they call of the runtime (the path resolver, the sound system,
// surface locks); the platform runtime does so as it starts.
void install_decoder_host();
