// Artist merges: a source artist folded into a target in one transaction on one connection (its songs
// moved, or merged into the target's song of the same corrected name; its credits, relations and
// corrections moved before anything of it is deleted), renaming or merging an artist by a new name, and
// splitting an artist whose name lists several artists into credits.
#include <unordered_map>

#include "data/rowset/row_set.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/strings/string_list.h"
#include "foundation/strings/string_parse.h"
#include "songbook/curation/curation_sql.h"
#include "songbook/matching/name_fixing.h"

namespace zp {

using curation::Dtf;
using curation::I;
using curation::Int;
using curation::Joined;
using curation::S;
using curation::Text;

namespace {

// Cuts code units up to and including the space from both ends, so tabs and line breaks go too,
// while those inside stay. " A\t" becomes "A"; a string of blanks alone ends with b == e and gives
// an empty result.
UnicodeString TrimControls(const UnicodeString& s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return s.substr(b, e - b);
}

}  // namespace

// Works on the caller's connection, so that it is part of the caller's transaction. "update
// ignore" skips a credit that would clash with one the target already has; such a row stays under
// the source, and the delete then removes it. In the reverse order the credits would be lost.
void TzpVospaBase::MergeArtistFeatsOn(Tkvnxdb* c, Int64 source, Int64 target) {
  c->WriteQuery(u"update ignore feat set  dtf=" + Dtf(*this) + u",artistid=" + I(target) +
                u" where artistid=" + I(source));
  c->WriteQuery(u"delete from feat where artistid=" + I(source));
}

void TzpVospaBase::MergeArtistFeats(Int64 source, Int64 target) {
  // With equal ids the update would change nothing and the delete would then drop the artist's
  // credits.
  if (source == target) return;
  std::vector<Int64> songs;
  {
    TDBHolder c = NeedRWH(nrBookBuilding, 20);
    c->o()->Transact([&] {
      // The song ids are read and locked before the move, because afterwards the source id no
      // longer finds them. They are needed after the commit for the two calls at the end.
      songs =
          curation::IdsOf(c->o(), u"select songid from feat where artistid=" + I(source) + u" for update");
      MergeArtistFeatsOn(c->o(), source, target);
    });
  }
  for (Int64 song : songs) PopulateMissingFeat(song);
  MirrorSongsToColumnStore(songs);
}

// Songs, credits and corrections move in both modes. With keepSource the source's artist row and
// its relations in feata stay as they are.
void TzpVospaBase::MergeArtists(Int64 source, Int64 target, bool keepSource) {
  // Without this, an artist merged into itself would be removed by its own cascade.
  if (source == target) return;
  const UnicodeString src = I(source), tgt = I(target);
  Log(u"MERGE ARTISTIDs: " + src + u" -> " + tgt);
  // touched collects the source's song ids, folded the songs that took one in. Both are filled
  // inside the transaction and used after it.
  std::vector<Int64> touched, folded;
  {
    TDBHolder c = NeedRWH(nrBookBuilding, 20);
    Tkvnxdb* db = c->o();
    // Raised before the first write when the connection's context lacks the marker. An empty
    // marker switches the check off.
    if (!MasterHostMarker.empty() && db->GetContext().find(MasterHostMarker) == UnicodeString::npos)
      throw ECritical(u"bad db " + Settings.Endpoint);
    IPtr<IHolder<TSERowSet>> t = db->ReadQueryH(u"select * from artist where artistid=" + tgt);
    // A missing target ends the merge with a log line and no exception, and the source stays
    // untouched.
    if (t->o()->GetRowCount() == 0) {
      zp::Log(u"cannot merge artist " + src + u" to " + tgt +
              u" because target artist is not in the database");
      return;
    }
    const UnicodeString targetName = Text(t->o()->GetValuesByFieldName(u"name", 0));
    const UnicodeString dtf = Dtf(*this);
    db->Transact([&] {
      IPtr<IHolder<TSERowSet>> songs =
          db->ReadQueryH(u"select * from song where artistid=" + src + u" for update");
      TSERowSet* rs = songs->o();
      // The lower-cased corrected name of each song moved as it is, to its id.
      std::unordered_map<UnicodeString, Int64> moved;
      // Songs that change nothing but their artist wait here and are updated in one statement.
      std::vector<Int64> batch;
      const auto flush = [&] {
        // An empty list would produce "in ()", which is not valid SQL.
        if (batch.empty()) return;
        db->WriteQuery(u"update ignore song set  dtf=" + dtf + u",artistid=" + tgt + u" where songid in (" +
                       Joined(batch, 0, batch.size()) + u")");
        batch.clear();
      };
      for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
        const Int64 id = Int(rs->GetValuesByFieldName(u"songid", y));
        // Needed as an out parameter of GetCorrectedSong; its bits are not used here.
        Int64 status = 0;
        // Corrected under the target's name, since song corrections are looked up by artist name.
        // The result serves the comparison alone: a moved song keeps its stored name.
        const UnicodeString corrected =
            GetCorrectedSong(targetName, Text(rs->GetValuesByFieldName(u"name", y)), status);
        Int64 existing = db->FunctionQuery(
            u"select songid from song where (name)=(" + S(corrected) + u") and artistid=" + tgt, Int64(0));
        // The query can't find a song that still waits in the batch, or one moved under an
        // uncorrected name, so the map is asked next. If songs 7 and 9 both correct to "Hey" and
        // the target has none, 7 is batched and 9 is then merged into 7.
        if (existing == 0) {
          const auto it = moved.find(LowerCase(corrected));
          if (it != moved.end()) existing = it->second;
        }
        touched.push_back(id);
        if (existing != 0 && existing != id) {
          // Every reference of the song moves to the existing one (its filings re-pointed, not copied),
          // and the song goes through its cascade.
          MergeSongsOn(db, id, existing);
          folded.push_back(existing);
          continue;
        }
        batch.push_back(id);
        moved[LowerCase(corrected)] = id;
        if (static_cast<Int64>(batch.size()) == CurationBatch) flush();
      }
      // The last, partly filled batch has to go out before the deletes below, which remove
      // whatever songs still carry the source id.
      flush();
      MergeArtistFeatsOn(db, source, target);
      // The corrections move first: deleting the artist would untie them.
      db->WriteQuery(u"update correction set  dtf=" + dtf + u",artistid=" + tgt + u" where artistid=" + src);
      if (!keepSource) {
        // Relations are moved on both sides, as fartistid and as artistid. Rows that "update
        // ignore" skipped are removed by the two deletes that follow.
        db->WriteQuery(u"update ignore feata set  dtf=" + dtf + u",fartistid=" + tgt + u" where fartistid=" +
                       src);
        db->WriteQuery(u"update ignore feata set  dtf=" + dtf + u",artistid=" + tgt + u" where artistid=" +
                       src);
        db->WriteQuery(u"delete from feata where artistid=" + src);
        db->WriteQuery(u"delete from feata where fartistid=" + src);
        // Comes after the moves, because it deletes the credits and songs still found under the
        // source.
        DeleteArtistCascadeOn(db, source);
      }
      // With keepSource this removes songs that "update ignore" left behind; otherwise the cascade
      // has already deleted them.
      db->WriteQuery(u"delete from song where artistid=" + src);
    });
  }
  for (Int64 id : folded) PopulateMissingFeat(id);
  // The ids merged away are passed on as well: the mirror finds them gone from the master and
  // clears their copies.
  touched.insert(touched.end(), folded.begin(), folded.end());
  MirrorSongsToColumnStore(touched);
}

void TzpVospaBase::MergeOrRenameArtist(Int64 artistid, const UnicodeString& newname) {
  std::vector<Int64> exact;
  {
    // The rows found are narrowed to the exact spelling below. Sorting by id makes the lowest one
    // the survivor.
    IPtr<IHolder<TSERowSet>> h =
        NeedRWH(nrBookBuilding, 20)
            ->o()
            ->ReadQueryH(u"select * from artist where (name)=(" + S(LowerCase(newname)) +
                         u") and (artistid<>" + I(artistid) + u") order by artistid");
    TSERowSet* rs = h->o();
    for (Int64 y = 0; y < rs->GetRowCount(); ++y)
      if (Text(rs->GetValuesByFieldName(u"name", y)) == newname)
        exact.push_back(Int(rs->GetValuesByFieldName(u"artistid", y)));
  }
  if (!exact.empty()) {
    // Exact matches are first folded together, then the artist joins them. With matches 5 and 9
    // and artist 12, the merges are 9 into 5 and 12 into 5.
    for (size_t i = 1; i < exact.size(); ++i) MergeArtists(exact[i], exact[0], false);
    MergeArtists(artistid, exact[0], false);
  } else {
    // altname is derived from the name, so both are written in one statement.
    MyMutate(u"UPDATE artist set  dtf=" + Dtf(*this) + u",name=" + S(newname) + u",altname=" +
             S(DetangleArtistName(newname)) + u" where artistid=" + I(artistid));
  }
  Log(u"finished with corrections");
}

// Credits the artist's songs to the corrected names in list order, then gives the artist itself
// the first name. The credits come first, because that last step may merge the artist and its
// songs away.
void TzpVospaBase::MergeArtistSplit(Int64 artistid, const std::vector<UnicodeString>& names) {
  std::vector<UnicodeString> corrected;
  for (const UnicodeString& n : names) corrected.push_back(GetCorrectedArtist(n));
  // names[0] is read below, so an empty list has to end here.
  if (names.empty()) return;
  const std::vector<Int64> songs = curation::IdsOf(NeedRWH(nrBookBuilding, 20)->o(),
                                                   u"select songid from song where artistid=" + I(artistid));
  for (Int64 song : songs)
    for (size_t i = 0; i < corrected.size(); ++i) {
      const Int64 id = FindOrAddArtist(corrected[i], u"");
      // A negative id gets no credit, but its position stays used: if the second of three fails,
      // the others keep 0 and 2.
      if (id >= 0) AddFeaturedArtist(song, id, static_cast<Int64>(i), u"ft", false);
    }
  MergeOrRenameArtist(artistid, names[0]);
}

void TzpVospaBase::MergePipedSplitArtist(Int64 artistid) {
  IPtr<IHolder<TStringList>> pieces = ParseStringH(ArtistIDToName(artistid), u'|');
  std::vector<UnicodeString> names;
  // "A | B" splits into "A " and " B", and trimming leaves "A" and "B".
  for (NativeInt i = 0; i < pieces->o()->GetCount(); ++i) names.push_back(TrimControls((*pieces->o())[i]));
  MergeArtistSplit(artistid, names);
}

}  // namespace zp
