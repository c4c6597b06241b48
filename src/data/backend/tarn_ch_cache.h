// The command that runs one column-store mutation on a connection of its own, fire-and-forget: a
// failure goes to the debug log only, the caller never sees it (TzpTarnBase::QuickMutateFF).
#pragma once

#include <atomic>

#include "foundation/commands/command.h"

namespace zp {

class Tcmd_CHMutateFF : public TCommand {
  ZP_CLASS(Tcmd_CHMutateFF, TCommand)
 public:
  UnicodeString MWHost;
  UnicodeString MWEndpoint;
  UnicodeString Context;
  UnicodeString Statement;

  // How many of these commands exist (made and not yet freed): a caller that must see its mirrors
  // through, such as a test before the program ends, waits for none.
  static LongInt InFlight() { return FInFlight.load(); }

 protected:
  void DoExecute() override;

 private:
  struct TCount {
    TCount() { ++FInFlight; }
    ~TCount() { --FInFlight; }
    TCount(const TCount&) = delete;
    TCount& operator=(const TCount&) = delete;
  };
  static inline std::atomic<LongInt> FInFlight{0};
  TCount FCount;
};

}  // namespace zp
