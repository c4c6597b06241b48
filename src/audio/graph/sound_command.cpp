/*
 * Gives a sound command its icon after the base initialisation.
 */
#include "audio/graph/sound_command.h"

namespace zp {

void TSoundCommand::Init() {
  TCommand::Init();
  SetIcon(&CMD_ICON_SOUND);
}

}  // namespace zp
