// The karaoke search hooks filled from the song catalogue (TzpDJCatalogue). This unit includes the
// catalogue and not the main window.
#include "audio/media/media_names.h"
#include "foundation/platform/paths.h"
#include "foundation/config/name_value_list.h"
#include "library/catalogue/catalogue_ids.h"
#include "library/catalogue/dj_catalogue.h"
#include "player/ui/karaoke_search_hooks.h"

namespace zp {

// Built on the first call, so the order of static initialisation does not matter; every caller
// shares the same members.
TKaraokeSearchHooks& KaraokeSearchHooks() {
  static TKaraokeSearchHooks hooks;
  return hooks;
}

void InstallKaraokeSearchCatalogue(TzpDJCatalogue* catalogue) {
  // The catalogue object held for the length of one call (the global one may be replaced meanwhile).
  auto with = [catalogue](auto&& call) {
    if (catalogue) return call(*catalogue);
    IPtr<IHolder<TzpDJCatalogue>> h = GDJCatalogue;
    using R = decltype(call(*catalogue));
    // Without a catalogue the hook answers with an empty value of its own result type: no rows, an
    // empty string or false. The decltype above does not evaluate the call, so a null pointer
    // there does no harm.
    if (!h || !h->o()) return R();
    return call(*h->o());
  };
  TKaraokeSearchHooks& k = KaraokeSearchHooks();
  // Each hook copies the helper and with it the raw pointer, so a catalogue passed in must outlive
  // the installed hooks.
  k.KaraokeFileSearch = [with](const UnicodeString& query) {
    return with([&](TzpDJCatalogue& c) {
      std::vector<TKaraokeSearchRow> rows;
      for (const TSongSearchCandidate& s : c.KaraokeFileSearch(query))
        rows.push_back({s.ParamFileID, s.Display, s.MediaFile(), s.FileName});
      return rows;
    });
  };
  k.ResolveOnlineSearch = [with](TBookSearchResults& results) {
    with([&](TzpDJCatalogue& c) {
      c.ResolveOnlineSearch(results);
      return 0;
    });
  };
  k.KaraokeSource = [with](Int64 id) { return with([&](TzpDJCatalogue& c) { return c.KaraokeSource(id); }); };
  // Needs no catalogue: the id gives the file name and the value is read from disk on each call.
  k.ParamsMD5 = [](Int64 id) {
    const UnicodeString file = ParamsIDToFilename(id);
    if (file.empty() || !FileExistsEx(file)) return UnicodeString();
    TOwned<TNameValuePairList> nv(New<TNameValuePairList>());
    nv->LoadFromFile(file);
    return nv->GetItemEx(u"MD5", u"");
  };
  k.AssociateParamFileWithSong = [with](Int64 bookID, Int64 paramFileID, Int64 songID) {
    return with([&](TzpDJCatalogue& c) {
      const TSongID3Deets e = c.GetKaraokeDeetsFromParamFileID(paramFileID);
      const UnicodeString file =
          KaraokeMediaName(e.relative_file_name.empty() ? e.fileWithAlias : e.relative_file_name);
      // Checked before anything is written: a record with another id than the one asked for, or
      // one without a media name, leaves the song book as it was.
      if (e.paramfileid != paramFileID || file.empty()) return false;
      c.AssociateParamFileWithSong(bookID, paramFileID, songID, file);
      return true;
    });
  };
}

}  // namespace zp
