// The PDF song book: its text as pdftotext -layout gives it (every page headed "Entertainment Plus
// Karaoke", a footer "... of <pages>", two halves side by side) unwrapped into one transcribed song list.
#pragma once

#include <array>
#include <vector>

#include "songbook/ingest/book_import.h"

namespace zp {

// The page header every page of the book carries.
inline constexpr UnicodeStringView VegasPageHeader = u"Entertainment Plus Karaoke";

// Where the cleaning pass put the pages: entry p of Boundaries is the first line after page p, and
// Columns[p] are its column starts (0 and the three most frequent starts, ascending).
struct TVegasLayout {
  std::vector<Int64> Boundaries;
  std::vector<std::array<Int64, 4>> Columns;
};

// " of " and the page total most footers name (the smallest of equally frequent ones; 0 when none).
UnicodeString VegasFooterKey(const TStrings* sl);
// The column starts of n lines: for each position 4..118 the lines in which it follows four
// spaces and holds no space (the end of the line counts as no space); the three most frequent (leftmost
// first on a tie, counts cleared as picked) with 0, ascending.
std::array<Int64, 4> VegasColumnStarts(const UnicodeString* lines, size_t n);
// Removes blank lines, footers (lines holding the footer key) and page headers from lines (the last line
// is never looked at), splits the pages at the later pages' headers and gives the page halves one after
// the other, left before right, without blank lines. stop ends the cleaning early (shutdown).
IPtr<IHolder<TStringList>> UnwrapVegasText(TStringList* lines, const TImportLog& log,
                                           TVegasLayout* layout = nullptr,
                                           const std::function<bool()>& stop = nullptr);
// Raises ECritical when the file is not a whole PDF: no "%PDF-" at its start (a page of another kind) or
// no "%%EOF" in its last kilobyte (a download cut short).
void CheckWholePDF(const UnicodeString& file);
// Runs pdftotext -layout on pdf (through the process layer, no shell) and gives the text file it wrote
// beside it. Raises with the converter's output when it fails, ends over the time cap or gives no text.
UnicodeString ConvertPDFToLayoutText(const UnicodeString& pdf, Int64 timeoutMs);

}  // namespace zp
