// Every unit of the file layer, registered with the start-up orderer in order: the "File Commands"
// processor (file_commands.h) and the listings' unit "Dir" (dir_commands.h), which also installs the
// log's clean-up of old files.
#pragma once

namespace zp {

void RegisterUnits_Files();

}  // namespace zp
