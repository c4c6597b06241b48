// The program's hooks of the song catalogue: what the catalogue asks of the file service goes through
// the process-wide pool of file-service clients.
#pragma once

namespace zp {

// Installs the personal cloud library's client maker and the examine's cloud levels (the song's files
// into a cloud library, the params text into the warehouse) over the file-service pool.
void InstallCatalogueHooks();

}  // namespace zp
