// Every unit of the HTTP layer, registered with the start-up orderer: the cached browser's unit
// (cached_browser.h).
#pragma once

namespace zp {

void RegisterUnits_Http();

}  // namespace zp
