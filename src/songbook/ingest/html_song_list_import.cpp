// The HTML song-list importers: the KJ's catalogue page and the marker-bounded generic page.
#include "songbook/ingest/html_song_list_import.h"

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/paths.h"
#include "foundation/process/run_exe.h"
#include "foundation/strings/encoding.h"
#include "foundation/strings/html_url.h"
#include "foundation/strings/string_parse.h"
#include "foundation/strings/string_positions.h"
#include "songbook/quandrel.h"

namespace zp {

namespace {

// The earliest position from off at which artist or song begins outside a double-quoted stretch (the
// stretch state starts afresh at off); artist wins a tie. A quote opens a stretch unless a single
// backslash stands before it, and any quote closes one. npos when neither occurs.
size_t FirstOpening(UnicodeStringView s, size_t off, UnicodeStringView artist, UnicodeStringView song,
                    bool& isArtist) {
  bool inside = false;
  const size_t n = s.size();
  const char16_t a0 = artist.empty() ? 0 : artist[0], s0 = song.empty() ? 0 : song[0];
  for (size_t i = off; i < n; ++i) {
    if (i > off && s[i - 1] == u'"') {
      if (inside) {
        inside = false;
      } else {
        const size_t q = i - 1;
        const bool escaped = q >= off + 1 && s[q - 1] == u'\\' && !(q >= off + 2 && s[q - 2] == u'\\');
        if (!escaped) inside = true;
      }
    }
    if (inside) continue;
    const char16_t c = s[i];
    if (c == a0 && !artist.empty() && s.compare(i, artist.size(), artist) == 0) {
      isArtist = true;
      return i;
    }
    if (c == s0 && !song.empty() && s.compare(i, song.size(), song) == 0) {
      isArtist = false;
      return i;
    }
  }
  return UnicodeString::npos;
}

}  // namespace

UnicodeString RepairInfernalQuotes(UnicodeStringView page) {
  return ReplaceAll(page, u"\u00C3\u00A2\u00E2\u201A\u00AC\u00CB\u0153", u"'");
}

std::vector<IPtr<IHolder<TStringList>>> InfernalCatalogueLists(UnicodeStringView page, const TImportLog& log,
                                                               const std::function<bool()>& stop) {
  std::vector<IPtr<IHolder<TStringList>>> lists;
  const size_t start = page.find(InfernalListStart);
  if (start == UnicodeStringView::npos) throw ECritical(u"couldn't find start of list");
  UnicodeStringView rest = page.substr(start + InfernalListStart.size());
  while (!(stop && stop())) {
    const size_t dl = rest.find(u"<dl>");
    if (dl == UnicodeStringView::npos) break;
    rest = rest.substr(dl + 4);
    const size_t end = rest.find(u"</dl>");
    if (end == UnicodeStringView::npos) throw ECritical(u"couldn't find END of list");
    const UnicodeStringView block = rest.substr(0, end);
    rest = rest.substr(end + 5);
    auto lines = StringToStringListH(block);
    auto list = MakeHolder(New<TStringList>());
    const NativeInt count = lines->o()->GetCount();
    for (NativeInt i = 0; i < count; ++i) {
      const UnicodeString& line = lines->o()->Item(i);
      UnicodeString song;
      if (const size_t dt = line.find(u"<dt>"); dt != UnicodeString::npos) {
        const size_t close = line.find(u"</dt>", dt + 4);
        if (close == UnicodeString::npos) continue;
        const UnicodeString artist = line.substr(dt + 4, close - dt - 4);
        list->o()->Add(AmpDecode(artist));
        if (log) log(cEnc(artist));
        continue;
      }
      if (const size_t br = line.find(u"<br>"); br != UnicodeString::npos) {
        song = line.substr(0, br);
      } else if (i < count - 2 && Trim(lines->o()->Item(i + 1)) == u"</dd>") {
        song = line;
      } else {
        continue;
      }
      song =
          ReplaceAll(ReplaceAll(ReplaceAll(song, u"[<b>M</b>]", u""), u"[<b>VR</b>]", u""), u"&amp;", u"&");
      list->o()->Add(u"    " + AmpDecode(song));
      if (log) log(u"   " + cEnc(song));
    }
    lists.push_back(list);
  }
  return lists;
}

IPtr<IHolder<TStringList>> GenericHTMLToTransList(UnicodeStringView page, const TSongListMarkers& m,
                                                  const std::function<bool()>& stop) {
  auto out = MakeHolder(New<TStringList>());
  UnicodeStringView body = page;
  if (!m.Start.empty()) {
    const size_t at = body.find(m.Start);
    body = at == UnicodeStringView::npos ? UnicodeStringView() : body.substr(at + m.Start.size());
  }
  if (!m.End.empty()) {
    const size_t at = body.find(m.End);
    if (at != UnicodeStringView::npos) body = body.substr(0, at);
  }
  size_t off = 0;
  while (!(stop && stop())) {
    bool artistFound = false;
    if (FirstOpening(body, off, m.ArtistOpen, m.SongOpen, artistFound) == UnicodeString::npos) break;
    const UnicodeString& open = artistFound ? m.ArtistOpen : m.SongOpen;
    // A found marker equal to the artist's apart from letter case counts as the artist's.
    const bool isArtist = artistFound || SameText(open, m.ArtistOpen);
    const UnicodeString& close = isArtist ? m.ArtistClose : m.SongClose;
    const size_t opened = body.find(open, off) + open.size();
    const size_t closed = close.empty() ? UnicodeStringView::npos : body.find(close, opened);
    if (closed == UnicodeStringView::npos) break;
    const UnicodeString name = HTMLToPlainText(body.substr(opened, closed - opened));
    out->o()->Add(isArtist ? name : u"  " + name);
    off = closed + close.size();
  }
  return out;
}

void TzpQuandrel::GoInfernal() {
  auto log = [this](const UnicodeString& t) { Log(t); };
  Log(u"Getting Infernal Books");
  const UnicodeString url = RequiredSetting(u"infernal_url", u"the KJ's catalogue page");
  const UnicodeString file = SongBookWorkFolder() + u"infernal.html";
  FetchSourceToFile(url, file, u"KJ catalogue page");
  const UnicodeString page =
      RepairInfernalQuotes(SourceBytesToText(ReadFileBytes(file), u"infernal.html", log));
  // The whole page is read before anything is recorded: a page cut short records nothing.
  const auto lists = InfernalCatalogueLists(page, log, [] { return IsApplicationShuttingDown(); });
  for (const auto& list : lists) RecordTransList(*this, list->o(), 2);
}

void TzpQuandrel::ProcessGenericURL(const UnicodeString& url, Int64 bookID, const UnicodeString& startMarker,
                                    const UnicodeString& endMarker, const UnicodeString& artistOpen,
                                    const UnicodeString& artistClose, const UnicodeString& songOpen,
                                    const UnicodeString& songClose) {
  Log(u"Getting Generic HTML Books");
  // A failed download is one log line and records nothing.
  UnicodeString page;
  try {
    page = SourceBytesToText(FetchSource(url, u"song list page").Bytes, u"song list page",
                             [this](const UnicodeString& t) { Log(t); });
  } catch (const ENetworkError& e) {
    Log(e.Message());
    return;
  }
  ProcessGenericHTML(bookID, page, startMarker, endMarker, artistOpen, artistClose, songOpen, songClose);
}

void TzpQuandrel::ProcessGenericHTML(Int64 bookID, const UnicodeString& page,
                                     const UnicodeString& startMarker, const UnicodeString& endMarker,
                                     const UnicodeString& artistOpen, const UnicodeString& artistClose,
                                     const UnicodeString& songOpen, const UnicodeString& songClose) {
  auto list =
      GenericHTMLToTransList(page, {startMarker, endMarker, artistOpen, artistClose, songOpen, songClose},
                             [] { return IsApplicationShuttingDown(); });
  RecordTransList(*this, list->o(), bookID);
}

void TzpQuandrel::GoPianioke() {
  const UnicodeString url = RequiredSetting(u"pianioke_url", u"the performer's song list page");
  ProcessGenericURL(url, 10, u"What Song Do You Want Tovra to Sing", u"</article>",
                    u"<span style=\"color:#fce0ae;\" class=\"has-inline-color\"><strong>", u"</strong>",
                    u"><strong>", u"</strong>");
}

}  // namespace zp
