// The typed ways of submitting a correction, each a row of table correction through SubmitCorrection;
// the artist and song forms also tell the in-memory store at once.
#include "data/rowset/row_set.h"
#include "songbook/curation/corrections.h"
#include "songbook/curation/curation_sql.h"
#include "songbook/quandrel.h"

namespace zp {

using curation::I;
using curation::S;

// The row is written first, so an exception there leaves the in-memory store without a correction
// that the table lacks.
void TzpVospaBase::SubmitArtistCorrection(Int64 artistid, const UnicodeString& fixin,
                                          const UnicodeString& fixout, Byte flags) {
  SubmitCorrection(artistid, u"artist", fixin, fixout, false, false, flags);
  NeedCorrections()->o()->AddArtistCorrection(TArtistCorrection{fixin, fixout, false, false});
}

// Turns the two switches into flag bits and writes the row without adding to the in-memory store
// itself. Approved but not automatic gives cfApproved alone under "artist"; automatic sets cfAuto
// and files the row under "artist_auto".
void TzpVospaBase::SubmitArtistCorrection(Int64 artistid, const UnicodeString& fixin,
                                          const UnicodeString& fixout, bool approved, bool automatic) {
  const Byte flags = static_cast<Byte>((approved ? cfApproved : 0) | (automatic ? cfAuto : 0));
  SubmitCorrection(artistid, automatic ? u"artist_auto" : u"artist", fixin, fixout, false, false, flags);
}

// The table row identifies the artist by id, the in-memory entry by name, hence the look-up.
void TzpVospaBase::SubmitSongCorrection(Int64 artistid, const UnicodeString& fixin,
                                        const UnicodeString& fixout, Byte flags) {
  SubmitCorrection(artistid, u"song", fixin, fixout, false, false, flags);
  NeedCorrections()->o()->AddSongCorrection(
      TSongCorrection{ArtistIDToName(artistid), fixin, fixout, false, false});
}

// A deletion is a song correction whose fixout is empty. The name and artist are read from the
// song's row, so it must still exist; for an unknown id the artist stays 0 and nothing is
// submitted.
void TzpVospaBase::SubmitSongDeletion(Int64 songid, Byte flags) {
  UnicodeString name;
  Int64 artistid = 0;
  {
    TDBHolder c = NeedRWH(nrBookBuilding, 20);
    name = c->o()->FunctionQuery(u"select name from song where songid=" + I(songid), UnicodeString());
    artistid = c->o()->FunctionQuery(u"select artistid from song where songid=" + I(songid), Int64(0));
  }
  if (artistid > 0) SubmitSongCorrection(artistid, name, u"", flags);
}

// Takes back all of the artist's song deletions at once, recognised by their empty fixout;
// corrections with a replacement text stay. The reload follows the delete so that it reads the
// table without those rows.
void TzpVospaBase::SubmitSongUndeleteCorrection(Int64 artistid) {
  NeedRWH(nrBookBuilding, 20)
      ->o()
      ->WriteQuery(u"delete from correction where tbl like 'song%' and artistid=" + I(artistid) +
                   u" and fixout=''");
  LoadCorrectionsSynchronous();
}

// The artist id is 0 because the correction is tied to the spelling and not to one catalogue
// artist.
void TzpVospaBase::SubmitArtistIsSongOfCorrection(const UnicodeString& fixin, const UnicodeString& fixout,
                                                  Byte flags) {
  SubmitCorrection(0, u"artist_is_song_of", fixin, fixout, false, false, flags);
}

// The song and artist share the fixin field, joined by four colons: "Song A" by "Artist B" becomes
// "Song A::::Artist B". Whoever reads these rows must split at the same mark. The cfAuto bit also
// selects the table name.
void TzpVospaBase::SubmitSongChangeArtistCorrection(const UnicodeString& songname,
                                                    const UnicodeString& artistname,
                                                    const UnicodeString& newartists, Byte flags) {
  SubmitCorrection(0, (flags & cfAuto) ? u"song_change_artist_auto" : u"song_change_artist",
                   songname + u"::::" + artistname, newartists, false, false, flags);
}

// The present artist's name comes from the database, not from the caller. An unknown song yields
// an empty name, and then, as with empty new artists, nothing is submitted.
void TzpQuandrel::ChangeArtistNameOfSong(Int64 songid, const UnicodeString& songname,
                                         const UnicodeString& newartists) {
  const UnicodeString artist = NeedRWH(nrBookBuilding, 20)
                                   ->o()
                                   ->FunctionQuery(
                                       u"select a.name from artist a join song s on "
                                       u"a.artistid=s.artistid where songid=" +
                                           I(songid),
                                       UnicodeString());
  if (!artist.empty() && !newartists.empty())
    SubmitSongChangeArtistCorrection(songname, artist, newartists, static_cast<Byte>(cfApproved | cfApply));
}

}  // namespace zp
