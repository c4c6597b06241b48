// The base of the audio subsystem's background commands: a command shown with the sound icon.
#pragma once

#include "foundation/commands/command.h"

namespace zp {

class TSoundCommand : public TCommand {
  ZP_CLASS(TSoundCommand, TCommand)
 public:
  void Init() override;
};

}  // namespace zp
