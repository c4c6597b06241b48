// The remote hue build on a file service: the video goes up under its file name, the service builds the
// colour track beside it, and the track comes back to the builder's target; both remote files are deleted.
#pragma once

namespace zp {

// Installs the remote build of the hue-file builder (SetHueRemoteBuilder).
void InstallHueRemoteBuild();

}  // namespace zp
