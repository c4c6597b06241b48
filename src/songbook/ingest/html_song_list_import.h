// Song lists published as web pages: the KJ's catalogue of HTML definition lists, and any page whose
// artists and songs stand between fixed pieces of HTML.
#pragma once

#include <vector>

#include "songbook/ingest/book_import.h"

namespace zp {

// The text after which the catalogue's definition lists begin.
inline constexpr UnicodeStringView InfernalListStart = u"<a id=\"num\"></a><h1>#</h1>";

// The catalogue page as transcribed song lists, one per definition list: "<dt>" and "</dt>" around an
// artist, a song per line ending in "<br>", the artist's last song on the line before "</dd>"; the
// markers "[<b>M</b>]" and "[<b>VR</b>]" removed and character entities decoded. Raises ECritical
// "couldn't find start of list" without the start text and "couldn't find END of list" for a "<dl>"
// without its "</dl>" (no list then). stop ends the walk early (shutdown).
std::vector<IPtr<IHolder<TStringList>>> InfernalCatalogueLists(UnicodeStringView page, const TImportLog& log,
                                                               const std::function<bool()>& stop = nullptr);
// The page with the doubly mis-decoded left single quotation mark ("Ã¢â‚¬Ëœ") made an apostrophe.
UnicodeString RepairInfernalQuotes(UnicodeStringView page);

// The pieces of HTML that mark a generic song list. The list lies after Start and before End (either may
// be empty); an artist stands between ArtistOpen and ArtistClose, a song between SongOpen and SongClose.
// An empty opening or closing marker counts as absent.
struct TSongListMarkers {
  UnicodeString Start, End, ArtistOpen, ArtistClose, SongOpen, SongClose;
};
// The page's artists and songs in page order as a transcribed song list, names as plain text. Whichever
// opening marker comes first outside double-quoted stretches is read next (the artist marker on a tie);
// an opening marker without its closing marker ends the list.
IPtr<IHolder<TStringList>> GenericHTMLToTransList(UnicodeStringView page, const TSongListMarkers& markers,
                                                  const std::function<bool()>& stop = nullptr);

}  // namespace zp
