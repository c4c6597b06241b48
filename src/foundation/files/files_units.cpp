#include "foundation/files/files_units.h"

#include "foundation/files/dir_commands.h"
#include "foundation/files/file_commands.h"

namespace zp {

void RegisterUnits_Files() {
  RegisterUnit_commands_file();
  RegisterUnit_Dir();
}

}  // namespace zp
