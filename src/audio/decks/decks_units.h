// Every unit of the decks layer, registered with the start-up orderer: the deck controller's unit
// (deck_controller.h).
#pragma once

namespace zp {

void RegisterUnits_Decks();

}  // namespace zp
