/*
 * Keeps a record of which streams exist. Each kvStream adds its own address to a function-local
 * set when it is built and removes it when destroyed, so debug_stream can reject a handle to a
 * destroyed stream or one that never existed.
 */
#include "io/stream.h"

#include <unordered_set>

#include "base/kv_ex.h"
#include "base/run_state.h"

namespace {

std::unordered_set<const kvStream*>& live_streams() {
  static std::unordered_set<const kvStream*> set;
  return set;
}

}  // namespace

kvStream::kvStream() { live_streams().insert(this); }
kvStream::~kvStream() { live_streams().erase(this); }

bool stream_is_live(const kvStream* stream) { return live_streams().count(stream) != 0; }

void debug_stream(const kvStream* stream) {
  if (debugFlag && !stream_is_live(stream)) raise_runtime_error("Stream does not exist");
}
