// Whole small text files read and written in one call, line counts, appending, and the text of a stream.
// Files written here hold UTF-8 without a byte-order mark (AppendTextToFile appends raw UTF-16LE code
// units). Reading detects a UTF-8 or UTF-16 byte-order mark and otherwise reads UTF-8; the text form
// ends every line (CR LF, CR or LF in the file) with LF. Every routine runs on the caller's thread.
#pragma once

#include <optional>

#include "foundation/objects/holders.h"
#include "foundation/base/types.h"
#include "foundation/strings/string_list.h"

namespace zp {

class TStream;

// The file's text; a missing file and any failure while loading give "". With iLimitLength > 0 (at most
// 8000): the first iLimitLength bytes decoded as UTF-8 (a character the limit cuts in two is left out),
// the encoding ignored, and a missing file raises EFOpenError.
UnicodeString LoadStringFromFile(const UnicodeString& sFile,
                                 std::optional<TStringsEncoding> Encoding = std::nullopt,
                                 Integer iLimitLength = 0);
UnicodeString LoadFileAsString(const UnicodeString& sFile,
                               std::optional<TStringsEncoding> Encoding = std::nullopt,
                               Integer iLimitLength = 0);
// A new list (the caller owns it) with the file's lines; raises EFOpenError for a missing or unreadable file.
TStringList* LoadFileAsStringList(const UnicodeString& sFile,
                                  std::optional<TStringsEncoding> Encoding = std::nullopt);
IPtr<IHolder<TStringList>> LoadFileAsStringListH(const UnicodeString& sFile,
                                                 std::optional<TStringsEncoding> Encoding = std::nullopt);
// The rest of the stream from its position, as text.
UnicodeString LoadStreamAsString(TStream* s);
// Always raises ECritical "not implemented .. needs unicode consideration".
UnicodeString LoadStringFromStream(TStream* s, Integer iLimitLength = 0);

// Creates the missing folders and writes s as UTF-8 (no byte-order mark). The file is replaced
// atomically: written to sFile + ".tmp", then renamed over sFile while the old content is kept as
// sFile + ".previous" until the replace is done. Raises EFCreateError when the file cannot be created
// and EWriteError when the data cannot be written; the old content is kept in both cases.
void SaveStringAsFile(const UnicodeString& sFile, UnicodeStringView s);
// Appends the UTF-16LE code units of s (no byte-order mark), creating the file when missing (its folder
// must exist). Other writers through this routine wait while it appends (an advisory lock).
void AppendTextToFile(const UnicodeString& sFile, UnicodeStringView s);
// 0 for a missing file; otherwise the number of lines (a last line without a line break counts).
Integer CountLinesInTextFile(const UnicodeString& sFile);

}  // namespace zp
