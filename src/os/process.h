#pragma once

namespace os {
// The handle of the executable's own module.
void* main_module();
}  // namespace os
