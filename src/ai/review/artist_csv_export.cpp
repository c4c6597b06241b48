/*
 * Reads the whole unverified artist list into memory, then works in two phases: WriteChunkTemp
 * writes each chunk's UTF-8 text under a temporary name, and PublishChunks clears the old set and
 * renames the temporaries. Names pass through GetWideStringField and QuoteCSVField on their way
 * into the text. The two phases share just the folder and the chunk number, from which ChunkName
 * rebuilds the same path each time. A failure in either phase is raised again after the
 * temporaries are cleared.
 */
#include "ai/review/artist_csv_export.h"

#include <cstdio>

#include "data/rowset/row_set.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/files/folder_operations.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/stream.h"
#include "songbook/quandrel.h"

namespace zp {

namespace {

// The number is padded to at least six digits, so 12 gives "artists_000012.csv" and file names
// sort in chunk order up to 999999.
UnicodeString ChunkName(Int64 chunk) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "artists_%.6lld.csv", static_cast<long long>(chunk));
  return UTF8ToString(buf);
}

void WriteChunkTemp(const UnicodeString& folder, Int64 chunk, const std::string& text, Int64 rows) {
  const UnicodeString path = folder + ChunkName(chunk) + u".tmp";
  {
    // The inner block closes the stream before the path is logged, and so well before
    // PublishChunks renames the file.
    TFileStream f(path, fmCreate);
    if (!text.empty()) f.WriteBuffer(text.data(), static_cast<Int64>(text.size()));
  }
  Log(u"ExportArtistsToQuotedCSV: wrote temp chunk " + IntToStr(chunk) + u" with " + IntToStr(rows) +
      u" artists: " + path);
}

void PublishChunks(const UnicodeString& folder, Int64 chunks) {
  // The old set goes first, because an export with fewer chunks would otherwise leave
  // higher-numbered files of the last one behind. With no chunks the loop does nothing and the
  // folder is left without a published set.
  DeleteMatchingExportFiles(folder, u"artists_*.csv");
  for (Int64 c = 1; c <= chunks; ++c) {
    const UnicodeString target = folder + ChunkName(c);
    if (std::rename(StringToUTF8(target + u".tmp").c_str(), StringToUTF8(target).c_str()) != 0)
      throw EInOutError(u"Unable to publish artist export file \"" + target + u"\".");
  }
}

}  // namespace

UnicodeString ArtistExportFolder() {
  return AppDataPath() + u"artexport" + UnicodeString(1, PathSeparator());
}

UnicodeString QuoteCSVField(UnicodeStringView value) {
  UnicodeString out;
  out.reserve(value.size() + 2);
  out += u'"';
  for (char16_t c : value) {
    // A quote is written twice and all else passes unchanged, line breaks included: the three
    // units a"b become the six units "a""b".
    if (c == u'"') out += u'"';
    out += c;
  }
  out += u'"';
  return out;
}

UnicodeString GetWideStringField(TSERowSet& rows, UnicodeStringView field, Int64 y) {
  const Variant v = rows.GetValuesByFieldName(field, y);
  if (v.IsNull() || v.VarType() == varEmpty) return {};
  // The type must match exactly; a number or other variant is refused, not converted to text.
  if (v.VarType() != varUString)
    throw EConvertError(u"Artist export field \"" + UnicodeString(field) +
                        u"\" must be a Unicode/WideString variant; received type " +
                        IntToStr(static_cast<Int64>(v.VarType())) + u".");
  return v.AsString();
}

void DeleteMatchingExportFiles(const UnicodeString& folder, const UnicodeString& mask) {
  IPtr<IHolder<TStringList>> files = GetFileListH(folder, mask);
  TStringList* list = files ? files->o() : nullptr;
  for (NativeInt i = 0; list && i < list->GetCount(); ++i) {
    const UnicodeString name = list->GetStrings(i);
    if (DirectoryExists(name)) continue;
    // A failed delete counts only if the file is still there, so one that vanished after the
    // listing is no error.
    if (std::remove(StringToUTF8(name).c_str()) != 0 && FileExistsEx(name))
      throw EInOutError(u"Unable to delete old artist export file \"" + name + u"\".");
  }
}

Int64 ExportArtistsToQuotedCSV(TzpQuandrel& zp) {
  Log(u"ExportArtistsToQuotedCSV: reading unverified artists from SQLPRE node 20...");
  // Ordering by binary name after name keeps identical spellings next to each other even where the
  // collation treats different spellings as equal; the chunk split relies on that.
  IPtr<IHolder<TSERowSet>> held = zp.NeedRWH(nrBookBuilding, 20)
                                      ->o()
                                      ->ReadQueryH(
                                          u"select artistid,name,verified from artist where verified=0 order "
                                          u"by name,binary name,artistid");
  TSERowSet& rows = *held->o();
  const Int64 total = rows.GetRowCount();
  const UnicodeString folder = ArtistExportFolder();
  if (!ForceDirectories(folder) || !DirectoryExists(folder))
    throw EInOutError(u"Unable to create artist export directory \"" + folder + u"\".");
  DeleteMatchingExportFiles(folder, u"artists_*.csv.tmp");
  Int64 chunk = 0;
  try {
    std::string text;
    Int64 inChunk = 0;
    UnicodeString name, nextName;
    if (total > 0) nextName = GetWideStringField(rows, u"name", 0);
    for (Int64 y = 0; y < total; ++y) {
      name = nextName;
      if (y + 1 < total) nextName = GetWideStringField(rows, u"name", y + 1);
      if (inChunk == 0) text = "\"artistid\",\"name\",\"verified\"\n";
      text += StringToUTF8(QuoteCSVField(IntToStr(rows.GetValuesByFieldName(u"artistid", y).AsInt64())) +
                           u"," + QuoteCSVField(name) + u"," +
                           QuoteCSVField(IntToStr(rows.GetValuesByFieldName(u"verified", y).AsInt64())));
      text += '\n';
      ++inChunk;
      // A chunk may close from its 25th row on, but only where the name changes: if rows 25 to 27
      // share a name and row 28 differs, it closes after row 27.
      if (inChunk > ArtistExportChunkRows - 1 && (y + 1 == total || nextName != name)) {
        WriteChunkTemp(folder, ++chunk, text, inChunk);
        text.clear();
        inChunk = 0;
      }
    }
    // Writes the last rows when they number fewer than 25; a fuller last chunk was already closed
    // in the loop.
    if (inChunk > 0) WriteChunkTemp(folder, ++chunk, text, inChunk);
    PublishChunks(folder, chunk);
  } catch (...) {
    // A cleanup error is only logged here, so that the caller receives the original failure.
    try {
      DeleteMatchingExportFiles(folder, u"artists_*.csv.tmp");
    } catch (const Exception& e) {
      Log(u"ExportArtistsToQuotedCSV: leftover chunks not deleted: " + e.Message());
    }
    throw;
  }
  Log(u"ExportArtistsToQuotedCSV: exported " + IntToStr(total) + u" artists to " + IntToStr(chunk) +
      u" files in " + folder);
  return total;
}

}  // namespace zp
