// The classification of artists that lack a classification or a genre: for each of up to 50 such artists
// (oldest change first, so that artists whose answers stayed empty cannot hold the others back), a web
// summary about the name, then a data-entry terminal dialogue with the model: artist or song, which of 16
// classes, and a primary genre when none is stored. Four artists are worked on at a time. After three
// chat-service failures in a row the run starts no further artist.
#pragma once

#include <functional>

#include "foundation/base/types.h"

namespace zp {

class TzpVospaBase;
class TSERowSet;
class TKSearchUpdater;

using TArtistClassStatus = std::function<void(const UnicodeString& line)>;

// The stored classification of each answer to the class question (0 to 15).
extern const char16_t* const ArtistClassNames[16];

// Classifies up to 50 artists; status (may be empty) receives "Working on record " + row index.
void AIAssistUnclassifiedArtists(TzpVospaBase& z, const TArtistClassStatus& status);
// Classifies the artist of row `row` of the selection.
void AIAssistUnclassifiedArtistsRow(TzpVospaBase& z, TSERowSet& rows, Int64 row);

// Question 1 of an artist, its placeholders filled; question 2 (the class menu).
UnicodeString ArtistClassQuestion1(const UnicodeString& name, const UnicodeString& webData);
UnicodeString ArtistClassQuestion2();

// Lets the updater's ingest chain run the classification (its AIAssistUnclassifiedArtists step).
void InstallArtistClassificationHook(TKSearchUpdater& updater);

}  // namespace zp
