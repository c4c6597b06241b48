// Names on their way into the catalogue: the artist and song corrections of the in-memory store applied
// to a raw name (no query of the corrections table), the artist's "aka" link followed, and the song name
// snapped to the catalogue's spelling with the import-status bits of what changed. Any thread.
//
// The single-wildcard rules here are the store's own and differ from the catalogue application of a
// correction: a left wildcard alone means the name begins with the text, and so does an artist rule's
// right wildcard alone; a song rule's right wildcard alone means the name ends with it. Stored rules
// rely on that.
#include "data/backend/song_names.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/sysutils.h"
#include "foundation/platform/paths.h"
#include "foundation/process/tool_finder.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/encoding.h"
#include "songbook/matching/name_repair.h"
#include "songbook/curation/corrections.h"
#include "songbook/vospa_base.h"

namespace zp {

namespace {

constexpr const char16_t* kExceptionsFile = u"allowed_art_and_song_same.txt";

// The application data folder's copy of a program data file, else where FindMedia finds it; empty when
// neither has it.
UnicodeString FindInputFile(const UnicodeString& name) {
  try {
    const UnicodeString own = AppDataPath() + name;
    if (FileExistsEx(own)) return own;
  } catch (const Exception&) {
    // No data folder: only the program's folders are searched.
  }
  const UnicodeString found = FindMedia(name, false);
  return FileExistsEx(found) ? found : UnicodeString();
}

}  // namespace

UnicodeString TzpVospaBase::GetCorrectedArtist(const UnicodeString& Aartistname, const TCorrectionReport& p) {
  UnicodeString r = RepairName(Aartistname);
  std::vector<std::pair<UnicodeString, UnicodeString>> changes;
  r = NeedCorrections()->o()->CorrectArtist(r, p ? &changes : nullptr);
  for (const auto& [description, value] : changes) p(description, value);
  if (r != Aartistname) Log(cEnc(Aartistname) + u" -> " + cEnc(r));
  TDBHolder h = NeedRWH(nrBookBuilding, 20);
  const Int64 id =
      h->o()->FunctionQuery(u"select artistid from artist where name=" + gvs(Variant(r)), Int64(0));
  if (id != 0) {
    const UnicodeString main = h->o()->FunctionQuery(
        u"select a.name from feata f join artist a on (a.artistid=f.artistid) where f.fartistid=" +
            IntToStr(id) + u" and f.relation='aka' limit 1",
        r);
    if (p) p(r + u"-aka->" + main, main);
    r = main;
  }
  return r;
}

UnicodeString TzpVospaBase::GetCorrectedSong(const UnicodeString& Aartist, const UnicodeString& Asongname,
                                             Int64& importstatus) {
  UnicodeString r = RepairName(Asongname);
  if (r != Asongname) importstatus |= StatusRepaired;
  // A stray "1" after a title the catalogue has.
  if (!r.empty() && r.back() == u'1') {
    const UnicodeString found = __ExistingSongExactAnyCaseLocal(r.substr(0, r.size() - 1));
    if (!found.empty()) {
      r = found;
      importstatus |= StatusRepaired;
    }
  }
  const UnicodeString b = r;
  for (const char16_t* tail : {u"", u", The", u", A"}) {
    const UnicodeString found = __ExistingSongExactAnyCaseLocal(b + tail);
    if (!found.empty()) {
      r = found;
      break;
    }
  }
  r = CorrectSongNameBruteForce(r);
  if (r != b) importstatus |= StatusSnapped;
  const UnicodeString c = r;
  r = NeedCorrections()->o()->CorrectSong(Aartist, r);
  if (r != c) importstatus |= StatusCorrected;
  if (r.empty()) importstatus |= StatusEmptyName;
  if (importstatus == 0) importstatus = StatusUnchanged;
  return r;
}

void TzpVospaBase::LoadSongExceptions() {
  auto* list = New<TStringList>();
  IPtr<IHolder<TStringList>> h = MakeHolder(list);
  list->SetCaseSensitive(false);
  const UnicodeString file = FindInputFile(kExceptionsFile);
  if (!file.empty()) list->LoadFromFile(file);
  list->SetSorted(true);
  AllowedArtAndSongSame = h;
}

}  // namespace zp
