// The two tests for song-book entries listed with artist and title the wrong way round or with the
// artist's name as the title: the exception list of names that may be both, and the swap test on the
// catalogue's verified counts.
#include "foundation/base/sysutils.h"
#include "foundation/strings/string_split.h"
#include "songbook/vospa_base.h"

namespace zp {

bool TzpVospaBase::ArtAndSongSameAllowed(const UnicodeString& name) {
  return AllowedArtAndSongSame && AllowedArtAndSongSame->o()->IndexOf(name) >= 0;
}

bool TzpVospaBase::ArtAndSongSwapped(const UnicodeString& sArt, const UnicodeString& sSong) {
  UnicodeString artLeft, songLeft, rest;
  SplitString(sArt, u"&", artLeft, rest);
  SplitString(sSong, u"&", songLeft, rest);
  // The counts are in-memory look-ups or one query each: they run here, not as commands a pooled
  // caller would have to wait for.
  const Int64 songsLikeArt = __CountExistingSongExactAnyCaseLocal(true, sArt);
  const Int64 artistsLikeArt = __CountExistingArtistExactAnyCaseLocal(true, Trim(artLeft), u"");
  const Int64 songsLikeSong = __CountExistingSongExactAnyCaseLocal(true, sSong);
  const Int64 artistsLikeSong = __CountExistingArtistExactAnyCaseLocal(true, Trim(songLeft), u"");
  return songsLikeArt > artistsLikeArt && artistsLikeSong > songsLikeSong;
}

}  // namespace zp
