#pragma once
#include <span>

#include "base/entry.h"

// The create, destroy and link steps of the eleven command modules.
bool basic_create();
bool basic_destroy();
void basic_link(const Registrar& r);
bool math_create();
bool math_destroy();
void math_link(const Registrar& r);
bool string_create();
bool string_destroy();
void string_link(const Registrar& r);
bool stream_create();
bool stream_destroy();
void stream_link(const Registrar& r);
bool sockets_create();
bool sockets_destroy();
void sockets_link(const Registrar& r);
bool filesystem_create();
bool filesystem_destroy();
void filesystem_link(const Registrar& r);
bool bank_create();
bool bank_destroy();
void bank_link(const Registrar& r);
bool graphics_create();
bool graphics_destroy();
void graphics_link(const Registrar& r);
bool input_create();
bool input_destroy();
void input_link(const Registrar& r);
bool audio_create();
bool audio_destroy();
void audio_link(const Registrar& r);
bool multiplay_create();
bool multiplay_destroy();
void multiplay_link(const Registrar& r);

// The system commands, registered by the master link step itself.
void system_link(const Registrar& r);
