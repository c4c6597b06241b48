/*
 * Registers the deck controller's unit through a single entry point.
 */
#include "audio/decks/decks_units.h"

#include "audio/decks/deck_controller.h"

namespace zp {

void RegisterUnits_Decks() {
  RegisterUnit_zpDecks();
}

}  // namespace zp
