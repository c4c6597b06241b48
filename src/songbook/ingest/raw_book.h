// Raw book records: the entries an importer hands in (artist and song texts of a book), the reader of a
// transcribed song list, and the constants of recording them. The recording operations themselves are
// methods of TzpVospaBase (songbook/vospa_base.h): RecordRawBook, RecordRawBooks, ResolveImpStats,
// PushTransFileToRawBook, GiveImpIDsToRawBook and UpdateRawBookRecord.
#pragma once

#include <vector>

#include "data/backend/name_pair_features.h"
#include "foundation/strings/string_list.h"
#include "songbook/vospa_base.h"

namespace zp {

// A transcribed song list read into entries: a line that does not begin with two spaces names an artist
// (a line shorter than two characters included), a line that does names a song of the artist named last;
// both trimmed. Songs before the first artist line get an empty artist.
std::vector<TArtAndSong> ReadTranscribedSongList(const TStringList* lines);

// New raw rows are sent as soon as more than this many tuples wait.
constexpr NativeInt RawBookFlushTuples = 1000;
// The known-entry check asks for this many entries per query.
constexpr size_t RawBookResolveBatch = 1024;

}  // namespace zp
