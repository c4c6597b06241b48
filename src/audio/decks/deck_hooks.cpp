// The installed hooks of the decks, copied under a lock so that any thread may call them.
#include "audio/decks/deck_hooks.h"

#include <mutex>

namespace zp {

namespace {
std::mutex GHooksLock;
TDeckHooks GHooks;
}  // namespace

TDeckHooks GetDeckHooks() {
  std::lock_guard<std::mutex> g(GHooksLock);
  return GHooks;
}

void SetDeckHooks(const TDeckHooks& hooks) {
  std::lock_guard<std::mutex> g(GHooksLock);
  GHooks = hooks;
}

}  // namespace zp
