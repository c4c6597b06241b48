// The strict checks of the artist CSV files that an outside program edits in place: a strict UTF-8 check
// of a file's bytes, a strict parser of one fully quoted CSV line, the validation of a source file
// ("artistid","name","verified"[,"verified_name"]) and of a completed file (the four columns, the first
// three unchanged), the loader of a completed file's rows, the rule for a valid verified name and the
// check that no source name maps to two verified names. Bad content never raises: every check answers
// false with a one-line error text (byte offsets 0-based, character positions 1-based UTF-16 units).
// Nothing here touches a database.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "foundation/base/types.h"

namespace zp {

// The lines of a checked file; joined with CR LF by CSVLinesText.
using TCSVLines = std::vector<UnicodeString>;
using TCSVLinesPtr = std::unique_ptr<TCSVLines>;
// The lines joined with CR LF, each one ended by it.
UnicodeString CSVLinesText(const TCSVLines& lines);

struct TArtistCSVApplyRow {
  Int64 ArtistID = 0;
  UnicodeString SourceName;
  UnicodeString VerifiedName;  // as read; trimmed when applied
  UnicodeString SourceFile;
  LongInt RowNumber = 0;  // 1-based data row
};
using TArtistCSVApplyRows = std::vector<TArtistCSVApplyRow>;

bool IsContinuationByte(Byte b);
// The UTF-8 check of bytes already in memory (a leading byte-order mark is skipped).
bool IsStrictUTF8Bytes(std::string_view bytes, UnicodeString& error);
// Reads the whole file (others may read, not write, meanwhile) and checks it.
bool IsStrictUTF8File(const UnicodeString& fileName, UnicodeString& error);
// The file's lines after the strict check (CR, LF and CR LF end a line; no empty line after the last
// break); null on failure.
TCSVLinesPtr LoadUTF8Lines(const UnicodeString& fileName, UnicodeString& error);
bool ParseStrictQuotedCSVLine(UnicodeStringView line, std::vector<UnicodeString>& fields,
                              UnicodeString& error);
bool ContainsReplacementCharacter(UnicodeStringView text);
bool HasDisallowedControlCharacter(UnicodeStringView text);
bool IsValidVerifiedArtistList(UnicodeStringView text);
// A source file; its lines on success, null on failure.
TCSVLinesPtr ValidateOriginalCSV(const UnicodeString& fileName, UnicodeString& error);
// A completed file, compared with the source's lines when they are given.
bool ValidateCompletedCSV(const UnicodeString& fileName, const TCSVLines* sourceLines, UnicodeString& error);
bool LoadCompletedArtistCSV(const UnicodeString& fileName, const TCSVLines* sourceLines,
                            TArtistCSVApplyRows& rows, UnicodeString& error);
bool ValidateArtistMappings(const TArtistCSVApplyRows& rows, UnicodeString& error);

}  // namespace zp
