// What the book importers share: their work folder and import folder, the capped download of an outside
// source, the reading of its bytes as text, the recording of a transcribed song list, and the CSV
// readers that turn rows of artists and songs into a transcribed song list.
//
// A transcribed song list is a list of lines: a line that does not begin with two spaces names an
// artist, a line that begins with two spaces is a song of the artist named last.
//
// Every source is someone else's file or site. A download goes through the spiders' bounded download
// (a body cap and a whole-transfer time cap, no redirect followed); a source that fails raises before
// anything of it is recorded.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "foundation/objects/holders.h"
#include "foundation/strings/string_list.h"
#include "songbook/spiders/crawler.h"

namespace zp {

class TzpVospaBase;

using TImportLog = std::function<void(const UnicodeString& text)>;

// ---- files and downloads ----

// An input file of folder "book_imports": the application data folder's copy first, then where FindMedia
// looks. Raises EFOpenError "Cannot open file "<name>" in book_imports" when neither has it.
UnicodeString FindBookImportFile(const UnicodeString& name);

// The address setting key (trimmed); raises ECritical "the setting <key> (<what>) is not set" when it is
// empty.
UnicodeString RequiredSetting(const UnicodeString& key, const UnicodeString& what);

// One download's answer: the body bytes and the content type.
struct TSourceBody {
  std::string Bytes;
  UnicodeString ContentType;
};
// GETs url through the spiders' bounded download (BoundedRequest) within the bound settings
// (TSpiderSettings: "spider_max_body_bytes", "spider_transfer_timeout_ms", "spider_connect_timeout_ms"),
// taking only a 200 answer. Raises ENetworkError "<what>: <reason> (<url>)" for a failed connection, a
// status other than 200 (a 3xx included), a body over the cap or a transfer over the time cap; ECritical
// for a bound setting that is not a positive whole number. Addresses in the message have their
// "Password=" values redacted.
TSourceBody FetchSource(const UnicodeString& url, const UnicodeString& what);
// The same, writing the body to file (atomically: an earlier file stays when the download fails).
void FetchSourceToFile(const UnicodeString& url, const UnicodeString& file, const UnicodeString& what);

// The bytes as text, decoded as the spiders decode a page with no charset declared (DecodePageBytes), a
// leading byte-order mark dropped: UTF-8 when they are valid UTF-8, else Windows-1252, which is logged
// once as "<what>: not valid UTF-8, read as Windows-1252".
UnicodeString SourceBytesToText(std::string_view bytes, const UnicodeString& what, const TImportLog& log);
// The file's bytes; raises EFOpenError when it cannot be read.
std::string ReadFileBytes(const UnicodeString& file);

// ---- recording ----

// Records a transcribed song list for a book (PushTransFileToRawBook); raises ECritical when a write of
// the records failed (what was written before stays).
void RecordTransList(TzpVospaBase& z, TStringList* list, Int64 bookID);
// Test seam: when set, lists are handed to the hook instead (the service object is not used).
using TTransListRecorder = std::function<void(TStringList* list, Int64 bookID)>;
void SetTransListRecorder(TTransListRecorder hook);

// ---- CSV song lists ----

// Splits a CSV line at sep outside double quotes, a backslash inside quotes escaping the character after
// it (quotes stay in the fields).
void SplitCSVLine(UnicodeStringView line, WideChar sep, std::vector<UnicodeString>& fields);
// The field without its first and last character when it begins with a double quote, else unchanged.
UnicodeString UnquoteField(UnicodeStringView field);

// The column form: the rows (after a header line when header is set) split in parallel, sorted by artist
// then song (ordinal, case-sensitive), one artist line per artist change, a song line for every row with
// both texts. An empty line is skipped; a row with fewer fields than a column it needs raises EListError
// "List index out of bounds (<n>) in line <line>" (the first such row) and gives no list.
IPtr<IHolder<TStringList>> CSVColumnsToTransList(const TStringList* lines, bool header, Int64 artistColumn,
                                                 Int64 songColumn, WideChar sep,
                                                 const TImportLog& log = nullptr);
// The header form: finds the song and the artist field among the first line's fields (letter case ignored,
// quotes kept) and runs the column form. An empty list gives an empty list. Raises ECritical
// "did not find artist field in CSV named: <name>" (checked first) or "... song field ...".
IPtr<IHolder<TStringList>> CSVHeaderToTransList(const TStringList* lines, const UnicodeString& artistField,
                                                const UnicodeString& songField, WideChar sep,
                                                const TImportLog& log = nullptr);
// A host's list in file order, unsorted: artist in field 1, song in field 2, separator ","; an artist line
// whenever the raw artist field changes.
IPtr<IHolder<TStringList>> OnCallCSVToTransList(const TStringList* lines);
// The last web link before the first "Available in CSV format" of a KaraFun list page; empty when either
// is missing.
UnicodeString KarafunCSVLink(UnicodeStringView page);

}  // namespace zp
