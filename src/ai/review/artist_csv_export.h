// The export of the song book's unverified artists into small, fully quoted CSV chunks
// ("artists_000001.csv", ...) in the folder "artexport" of the application data folder, for the
// verification that edits them file by file. Every chunk starts with the header "artistid","name",
// "verified"; rows keep the query's order and rows of one name never straddle two chunks. Chunks are
// written as ".tmp" files first; the published set is replaced only once all of them are written.
#pragma once

#include "foundation/base/types.h"

namespace zp {

class TzpQuandrel;
class TSERowSet;

// Rows per chunk before a chunk may close (it closes where the next row's name differs).
constexpr Int64 ArtistExportChunkRows = 25;

// The export folder: AppDataPath + "artexport/".
UnicodeString ArtistExportFolder();
// Writes every unverified artist (tier 20) into the chunks and publishes them; the number of rows.
// Raises EInOutError when the folder cannot be made or a file cannot be deleted or published, and
// EConvertError for a name that is not text; any failure while writing or publishing first deletes
// every "artists_*.csv.tmp".
Int64 ExportArtistsToQuotedCSV(TzpQuandrel& zp);

// The value enclosed in double quotes, each double quote in it doubled.
UnicodeString QuoteCSVField(UnicodeStringView value);
// A text field of row y ("" for null); raises EConvertError for any other type.
UnicodeString GetWideStringField(TSERowSet& rows, UnicodeStringView field, Int64 y);
// Deletes every file (not folder) of the export folder whose name matches mask.
void DeleteMatchingExportFiles(const UnicodeString& folder, const UnicodeString& mask);

}  // namespace zp
