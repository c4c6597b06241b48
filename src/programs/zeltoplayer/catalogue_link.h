// The program's hooks of the song catalogue: what the catalogue asks of the file service goes through
// the process-wide pool of file-service clients.
#pragma once

namespace zp {

// Installs the personal cloud library's client maker over the file-service pool.
void InstallCatalogueHooks();

}  // namespace zp
