// The shared pieces of the book importers and the CSV and list-file importers.
#include "songbook/ingest/book_import.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/paths.h"
#include "foundation/process/tool_finder.h"
#include "foundation/platform/stream.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/html_url.h"
#include "foundation/strings/memory_text.h"
#include "foundation/strings/string_parse.h"
#include "foundation/strings/string_positions.h"
#include "foundation/streams/text_files.h"
#include "net/http/http_transport.h"
#include "songbook/quandrel.h"

namespace zp {

// ---- files and downloads ----

UnicodeString FindBookImportFile(const UnicodeString& name) {
  const UnicodeString rel = u"book_imports/" + name;
  try {
    const UnicodeString own = AppDataPath() + rel;
    if (FileExistsEx(own)) return own;
  } catch (const Exception&) {
    // No data folder: only the program's folders are searched.
  }
  const UnicodeString found = FindMedia(rel, false);
  if (!found.empty() && FileExistsEx(found)) return found;
  throw EFOpenError(u"Cannot open file \"" + name + u"\" in book_imports");
}

UnicodeString RequiredSetting(const UnicodeString& key, const UnicodeString& what) {
  const UnicodeString value = Trim(APGet(key, u""));
  if (value.empty()) throw ECritical(u"the setting " + key + u" (" + what + u") is not set");
  return value;
}

namespace {

// GETs url within the bound settings, taking only a 200 answer; raises with what and the reason.
TBoundedAnswer FetchInto(const UnicodeString& url, const UnicodeString& what) {
  const TSpiderSettings settings = TSpiderSettings::FromAppSettings();
  try {
    return BoundedRequest(settings, u"GET", url, u"", u"", {200});
  } catch (const std::exception& e) {
    throw ENetworkError(what + u": " + RedactPasswords(ExceptionMessage(e)) + u" (" + RedactPasswords(url) +
                        u")");
  }
}

std::mutex GRecorderLock;
TTransListRecorder GRecorder;

}  // namespace

TSourceBody FetchSource(const UnicodeString& url, const UnicodeString& what) {
  TBoundedAnswer a = FetchInto(url, what);
  return TSourceBody{std::move(a.Bytes), std::move(a.ContentType)};
}

void FetchSourceToFile(const UnicodeString& url, const UnicodeString& file, const UnicodeString& what) {
  const TSourceBody body = FetchSource(url, what);
  WriteFileAtomic(file, body.Bytes);
}

UnicodeString SourceBytesToText(std::string_view bytes, const UnicodeString& what, const TImportLog& log) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  bool legacy = false;
  UnicodeString text = DecodePageBytes(bytes, UnicodeString(), legacy);
  if (legacy && log) log(what + u": not valid UTF-8, read as Windows-1252");
  return text;
}

std::string ReadFileBytes(const UnicodeString& file) {
  std::string bytes;
  if (!TryReadFileBytes(file, bytes)) throw EFOpenError(u"Cannot open file \"" + file + u"\"");
  return bytes;
}

// ---- recording ----

void SetTransListRecorder(TTransListRecorder hook) {
  std::lock_guard<std::mutex> g(GRecorderLock);
  GRecorder = std::move(hook);
}

void RecordTransList(TzpVospaBase& z, TStringList* list, Int64 bookID) {
  TTransListRecorder hook;
  {
    std::lock_guard<std::mutex> g(GRecorderLock);
    hook = GRecorder;
  }
  if (hook) {
    hook(list, bookID);
    return;
  }
  // The records' own failure is logged where it happens; the importer ends with it.
  if (!z.PushTransFileToRawBook(list, bookID))
    throw ECritical(u"recording the raw rows of book " + IntToStr(bookID) + u" failed; see the log");
}

// ---- CSV song lists ----

void SplitCSVLine(UnicodeStringView line, WideChar sep, std::vector<UnicodeString>& fields) {
  // The states of the quote-aware split: a quote opens a stretch in which the separator does not split
  // and a backslash takes the next character as it is; after the closing quote nothing reopens one.
  enum { stNormal, stQuoted, stEscaped, stAfterQuote } state = stNormal;
  fields.clear();
  UnicodeString piece;
  size_t runStart = 0;
  auto flushRun = [&](size_t end) { piece.append(line.data() + runStart, end - runStart); };
  for (size_t i = 0; i < line.size(); ++i) {
    const WideChar c = line[i];
    switch (state) {
      case stNormal:
      case stAfterQuote:
        if (c == sep) {
          flushRun(i);
          fields.push_back(std::move(piece));
          piece.clear();
          runStart = i + 1;
          state = stNormal;
        } else if (state == stNormal && c == u'"') {
          state = stQuoted;
        }
        break;
      case stQuoted:
        if (c == u'\\') {
          flushRun(i);
          runStart = i + 1;
          state = stEscaped;
        } else if (c == u'"') {
          state = stAfterQuote;
        }
        break;
      case stEscaped:
        state = stQuoted;
        break;
    }
  }
  flushRun(line.size());
  if (!piece.empty()) fields.push_back(std::move(piece));
}

UnicodeString UnquoteField(UnicodeStringView field) {
  if (field.empty() || field[0] != u'"') return UnicodeString(field);
  if (field.size() <= 1) return UnicodeString();
  return UnicodeString(field.substr(1, field.size() - 2));
}

namespace {

// A row's artist and song: views into its line, or into Owned when unescaping changed the fields.
struct TCSVPair {
  UnicodeStringView Artist, Song;
  std::unique_ptr<std::pair<UnicodeString, UnicodeString>> Owned;
};

// The fields of a line as views (the same split as SplitCSVLine); false when a quoted stretch holds an
// escape, whose removal needs the copying split.
bool SplitCSVViews(UnicodeStringView line, WideChar sep, std::vector<UnicodeStringView>& fields) {
  fields.clear();
  bool quoted = false, after = false;
  size_t from = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const WideChar c = line[i];
    if (quoted) {
      if (c == u'\\') return false;
      if (c == u'"') {
        quoted = false;
        after = true;
      }
    } else if (c == sep) {
      fields.push_back(line.substr(from, i - from));
      from = i + 1;
      after = false;
    } else if (c == u'"' && !after) {
      quoted = true;
    }
  }
  if (from < line.size()) fields.push_back(line.substr(from));
  return true;
}

UnicodeStringView UnquoteView(UnicodeStringView field) {
  if (field.empty() || field[0] != u'"') return field;
  if (field.size() <= 1) return {};
  return field.substr(1, field.size() - 2);
}

// Whether a sorts before b by code point, which is the order of their UTF-8 bytes: UTF-16 units keep it
// except that the surrogates (U+D800..U+DFFF, for the code points above U+FFFF) come after U+E000..U+FFFF.
bool CodePointLess(UnicodeStringView a, UnicodeStringView b) {
  const size_t n = std::min(a.size(), b.size());
  const auto diff = std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin());
  if (diff.first == a.begin() + static_cast<std::ptrdiff_t>(n)) return a.size() < b.size();
  auto key = [](char16_t c) -> uint32_t {
    return (c >= 0xD800 && c <= 0xDFFF) ? 0x10000u + c : (c >= 0xE000 ? c + 0x800u : c);
  };
  return key(*diff.first) < key(*diff.second);
}

// The field at index, or the string list's index error when the row has fewer fields.
template <class S>
const S& FieldAt(const std::vector<S>& fields, Int64 index) {
  if (index < 0 || index >= static_cast<Int64>(fields.size()))
    throw EStringListError(u"List index out of bounds (" + IntToStr(index) + u")");
  return fields[static_cast<size_t>(index)];
}

}  // namespace

IPtr<IHolder<TStringList>> CSVColumnsToTransList(const TStringList* lines, bool header, Int64 artistColumn,
                                                 Int64 songColumn, WideChar sep, const TImportLog& log) {
  auto out = MakeHolder(New<TStringList>());
  const Int64 first = header ? 1 : 0;
  const Int64 count = lines ? static_cast<Int64>(lines->GetCount()) : 0;
  if (count <= first) return out;
  std::vector<TCSVPair> pairs(static_cast<size_t>(count - first));
  // The first failing row (lowest line number) is the one reported, once every command has ended.
  std::mutex failLock;
  Int64 failedAt = -1;
  UnicodeString failure;
  ForX(first, count, 16384, 16384, TForXProc([&](Int64 i) {
         const UnicodeString& line = lines->Item(static_cast<NativeInt>(i));
         if (line.empty()) return;
         TCSVPair& p = pairs[static_cast<size_t>(i - first)];
         try {
           thread_local std::vector<UnicodeStringView> views;
           if (SplitCSVViews(line, sep, views)) {
             p.Artist = UnquoteView(FieldAt(views, artistColumn));
             p.Song = UnquoteView(FieldAt(views, songColumn));
             return;
           }
           thread_local std::vector<UnicodeString> fields;
           SplitCSVLine(line, sep, fields);
           p.Owned = std::make_unique<std::pair<UnicodeString, UnicodeString>>(
               UnquoteField(FieldAt(fields, artistColumn)), UnquoteField(FieldAt(fields, songColumn)));
           p.Artist = p.Owned->first;
           p.Song = p.Owned->second;
         } catch (const EStringListError& e) {
           std::lock_guard<std::mutex> g(failLock);
           if (failedAt < 0 || i < failedAt) {
             failedAt = i;
             failure = e.Message();
           }
         }
       }),
       TForXOptions{fxRaiseExceptions});
  if (failedAt >= 0) throw EStringListError(failure + u" in line " + IntToStr(failedAt + 1));
  if (log) log(u"sorting CSV");
  // The order: artist, then song, each ordinal over its UTF-8 bytes. The artists are few beside the rows,
  // so each distinct artist is ranked once, the rows are placed by rank (keeping file order), and only the
  // songs of one artist are sorted among themselves.
  const size_t n = pairs.size();
  std::unordered_map<UnicodeStringView, uint32_t> ids;
  ids.reserve(n / 8 + 16);
  std::vector<UnicodeStringView> artists;
  std::vector<uint32_t> artistOf(n);
  for (size_t i = 0; i < n; ++i) {
    auto [it, fresh] = ids.try_emplace(pairs[i].Artist, static_cast<uint32_t>(artists.size()));
    if (fresh) artists.push_back(it->first);
    artistOf[i] = it->second;
  }
  std::vector<uint32_t> byRank(artists.size()), rank(artists.size());
  for (size_t k = 0; k < byRank.size(); ++k) byRank[k] = static_cast<uint32_t>(k);
  std::sort(byRank.begin(), byRank.end(),
            [&](uint32_t a, uint32_t b) { return CodePointLess(artists[a], artists[b]); });
  for (size_t k = 0; k < byRank.size(); ++k) rank[byRank[k]] = static_cast<uint32_t>(k);
  std::vector<uint32_t> start(artists.size() + 1, 0), order(n);
  for (size_t i = 0; i < n; ++i) ++start[rank[artistOf[i]] + 1];
  for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  {
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    for (size_t i = 0; i < n; ++i) order[next[rank[artistOf[i]]]++] = static_cast<uint32_t>(i);
  }
  // Each artist's songs are sorted and its lines made in parallel, artist k's lines in slots
  // start[k] + k onwards (one slot for its artist line, one per row); the slots a line does not fill
  // (an empty artist or song) are left out when the list takes the lines in order.
  const size_t buckets = artists.size();
  std::vector<UnicodeString> slots(n + buckets);
  std::vector<char> used(n + buckets, 0);
  ForX(0, static_cast<Int64>(buckets), 256, 4096, TForXProc([&](Int64 kk) {
         const auto k = static_cast<size_t>(kk);
         const UnicodeStringView artist = artists[byRank[k]];
         if (artist.empty()) return;
         auto from = order.begin() + start[k], to = order.begin() + start[k + 1];
         if (to - from > 1)
           std::sort(from, to,
                     [&](uint32_t a, uint32_t b) { return CodePointLess(pairs[a].Song, pairs[b].Song); });
         size_t slot = start[k] + k;
         slots[slot].assign(artist);
         used[slot] = 1;
         for (auto r = from; r != to; ++r) {
           ++slot;
           const UnicodeStringView song = pairs[*r].Song;
           if (song.empty()) continue;
           UnicodeString& line = slots[slot];
           line.reserve(song.size() + 2);
           line.append(u"  ").append(song);
           used[slot] = 1;
         }
       }),
       TForXOptions{fxRaiseExceptions});
  size_t kept = 0;
  for (size_t i = 0; i < slots.size(); ++i)
    if (used[i]) {
      if (kept != i) slots[kept] = std::move(slots[i]);
      ++kept;
    }
  out->o()->AddMoved(std::span<UnicodeString>(slots.data(), kept));
  return out;
}

IPtr<IHolder<TStringList>> CSVHeaderToTransList(const TStringList* lines, const UnicodeString& artistField,
                                                const UnicodeString& songField, WideChar sep,
                                                const TImportLog& log) {
  if (!lines || lines->GetCount() == 0) return MakeHolder(New<TStringList>());
  std::vector<UnicodeString> fields;
  SplitCSVLine(lines->Item(0), sep, fields);
  auto find = [&](const UnicodeString& name) -> Int64 {
    for (size_t i = 0; i < fields.size(); ++i)
      if (SameText(fields[i], name)) return static_cast<Int64>(i);
    return -1;
  };
  const Int64 song = find(songField);
  const Int64 artist = find(artistField);
  if (artist < 0) throw ECritical(u"did not find artist field in CSV named: " + artistField);
  if (song < 0) throw ECritical(u"did not find song field in CSV named: " + songField);
  return CSVColumnsToTransList(lines, true, artist, song, sep, log);
}

IPtr<IHolder<TStringList>> OnCallCSVToTransList(const TStringList* lines) {
  auto out = MakeHolder(New<TStringList>());
  if (!lines) return out;
  UnicodeString previous;
  std::vector<UnicodeString> fields;
  for (NativeInt i = 0; i < lines->GetCount(); ++i) {
    SplitCSVLine(lines->Item(i), u',', fields);
    const UnicodeString& artist = FieldAt(fields, 1);
    const UnicodeString& song = FieldAt(fields, 2);
    if (artist != previous) out->o()->Add(UnquoteField(artist));
    out->o()->Add(u"  " + UnquoteField(song));
    previous = artist;
  }
  return out;
}

UnicodeString KarafunCSVLink(UnicodeStringView page) {
  const Int64 at = ZPos(u"Available in CSV format", page);
  if (at < 0) return {};
  auto links = ExtractLinksFromText(page.substr(0, static_cast<size_t>(at)), false);
  if (!links || links->o()->GetCount() == 0) return {};
  return links->o()->Item(links->o()->GetCount() - 1);
}

// ---- the importers ----

namespace {

IPtr<IHolder<TStringList>> LoadImportLines(const UnicodeString& name) {
  return LoadFileAsStringListH(FindBookImportFile(name));
}

}  // namespace

void TzpQuandrel::ImportCSVBook(const IPtr<IHolder<TStringList>>& lines, Int64 bookID,
                                const UnicodeString& artistField, const UnicodeString& songField,
                                WideChar sep) {
  auto list = CSVHeaderToTransList(lines ? lines->o() : nullptr, artistField, songField, sep,
                                   [this](const UnicodeString& t) { Log(t); });
  RecordTransList(*this, list->o(), bookID);
}

void TzpQuandrel::ImportCSVBook(const IPtr<IHolder<TStringList>>& lines, Int64 bookID, bool header,
                                Int64 artistColumn, Int64 songColumn, WideChar sep) {
  auto list = CSVColumnsToTransList(lines ? lines->o() : nullptr, header, artistColumn, songColumn, sep,
                                    [this](const UnicodeString& t) { Log(t); });
  RecordTransList(*this, list->o(), bookID);
}

void TzpQuandrel::GoCompuHost(const UnicodeString& fileName, Int64 bookID) {
  GoCompuHost(LoadFileAsStringListH(fileName), bookID);
}

void TzpQuandrel::GoCompuHost(const IPtr<IHolder<TStringList>>& lines, Int64 bookID) {
  ImportCSVBook(lines, bookID, false, 1, 0, u',');
}

void TzpQuandrel::GoKarafunCSV() {
  const UnicodeString site = RequiredSetting(u"karafun_url", u"the KaraFun web site");
  // A failed download of either document imports nothing without a message.
  TSourceBody page;
  try {
    page = FetchSource(UnSlash(site) + u"/karaoke-song-list.html", u"KaraFun song list page");
  } catch (const ENetworkError&) {
    return;
  }
  const UnicodeString link = KarafunCSVLink(
      SourceBytesToText(page.Bytes, u"KaraFun song list page", [this](const UnicodeString& t) { Log(t); }));
  if (link.empty()) return;
  TSourceBody csv;
  try {
    csv = FetchSource(link, u"KaraFun CSV list");
  } catch (const ENetworkError&) {
    return;
  }
  // Only a text body is read (as the HTTP results hold one).
  if (csv.ContentType.rfind(u"text/", 0) != 0 && ZPos(u"urlencoded", csv.ContentType) < 0) return;
  auto lines = StringToStringListH_Quick(
      SourceBytesToText(csv.Bytes, u"KaraFun CSV list", [this](const UnicodeString& t) { Log(t); }));
  ImportCSVBook(lines, 8, UnicodeString(u"Artist"), UnicodeString(u"Title"), u';');
}

void TzpQuandrel::GoKarafun() {
  GoKarafunCSV();
}

void TzpQuandrel::GoEaglesOnCallStick() {
  auto list = OnCallCSVToTransList(LoadImportLines(u"OnCallKaraoke.csv")->o());
  RecordTransList(*this, list->o(), 5);
}

void TzpQuandrel::GoVegasKJList() {
  auto lines = LoadImportLines(u"QuevVegas.txt");
  RecordTransList(*this, lines->o(), 3);
}

void TzpQuandrel::GoTestCSV() {
  ImportCSVBook(LoadImportLines(u"tolvik.csv"), 69, UnicodeString(u"Artist"), UnicodeString(u"Title"), u',');
}

void TzpQuandrel::Go1029() {
  GoCompuHost(FindBookImportFile(u"1029.csv"), 10);
}

}  // namespace zp
