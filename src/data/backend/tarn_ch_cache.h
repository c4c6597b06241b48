// The command that runs one column-store mutation on a connection of its own, fire-and-forget: a
// failure goes to the debug log only, the caller never sees it (TzpTarnBase::QuickMutateFF).
#pragma once

#include "foundation/commands/command.h"

namespace zp {

class Tcmd_CHMutateFF : public TCommand {
  ZP_CLASS(Tcmd_CHMutateFF, TCommand)
 public:
  UnicodeString MWHost;
  UnicodeString MWEndpoint;
  UnicodeString Context;
  UnicodeString Statement;

 protected:
  void DoExecute() override;
};

}  // namespace zp
