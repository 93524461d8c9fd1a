#pragma once
#include <cstdint>

class kvStr;

// The console commands of the graphics module: text and line input on the front buffer at the
// console cursor. The string arguments are theirs to release; Input's result is the caller's.
namespace console_commands {

void Write(kvStr* s);
void Print(kvStr* s);
kvStr* Input(kvStr* prompt);
void Locate(int32_t x, int32_t y);

}  // namespace console_commands
