// Song merges: a source song folded into a target song with every reference moved, in one transaction
// on one connection, statements in order (the plain filings update before its ignore form), then the
// source's cascade; moving a song to another artist; renaming or merging a song by a new name.
#include <algorithm>

#include "data/rowset/row_set.h"
#include "foundation/base/sysutils.h"
#include "songbook/curation/curation_sql.h"

namespace zp {

using curation::Dtf;
using curation::I;
using curation::Int;
using curation::S;
using curation::Text;

namespace {

// An empty list gives an empty string, which no insert can use, so the flushes below return early
// when they hold no tuples.
UnicodeString JoinedTuples(const std::vector<UnicodeString>& tuples) {
  UnicodeString r;
  for (size_t i = 0; i < tuples.size(); ++i) r += (i ? u"," : u"") + tuples[i];
  return r;
}

}  // namespace

// Runs on the caller's connection and opens no transaction itself; the caller must wrap it in one.
// The check for equal ids is essential: without it the cascade at the end would delete the very
// song that should survive.
void TzpVospaBase::MergeSongsOn(Tkvnxdb* c, Int64 source, Int64 target) {
  if (source == target) return;
  const UnicodeString src = I(source), tgt = I(target), dtf = Dtf(*this);
  Log(u"`cF`merge song " + src + u" -> " + tgt);
  {
    IPtr<IHolder<TSERowSet>> books = c->ReadQueryH(u"select * from booksong where songid=" + src);
    TSERowSet* rs = books->o();
    std::vector<UnicodeString> tuples;
    const auto flush = [&] {
      if (tuples.empty()) return;
      c->WriteQuery(u"insert into booksong values " + JoinedTuples(tuples));
      tuples.clear();
    };
    for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
      const UnicodeString book = I(Int(rs->GetValuesByFieldName(u"bookid", y)));
      // A book that lists both songs gets no second row. With the source in books 3 and 7 and the
      // target in 7, only book 3 is added.
      if (c->FunctionQuery(
              u"select count(*) as cnt from booksong where songid=" + tgt + u" and bookid=" + book,
              Int64(0)) != 0)
        continue;
      // The insert names no columns, so the values must follow the table's column order; the book
      // id fills two of them.
      tuples.push_back(u"(now()," + dtf + u"," + book + u"," + book + u"," + tgt + u",now(),0)");
      if (static_cast<Int64>(tuples.size()) == CurationBatch) flush();
    }
    flush();
  }
  // Must come before the updates and the cascade: it finds the source's featured artists by the
  // source's id and reads its main artist from the source's song row.
  MergeSongFeatsOn(c, source, target);
  // An ignore form skips a row whose change would break a unique key, so such a row keeps the
  // source's id instead of stopping the merge. A plain form raises an error there, which leaves
  // the function before the cascade.
  for (const char16_t* head :
       {u"update filings set  dtf=", u"update raw_file_match2 set  dtf=", u"update ignore feat set  dtf=",
        u"update ignore song set  dtf=", u"update ignore raw_file set  dtf=",
        u"update ignore filings set  dtf=", u"update ignore booksong set  dtf="})
    c->WriteQuery(UnicodeString(head) + dtf + u",songid=" + tgt + u" where songid=" + src);
  // Has to be last, since it works on whatever still carries the source's id; run earlier, it
  // would take references that were yet to be moved.
  DeleteSongCascadeOn(c, source);
}

// The transaction makes the merge all or nothing. The inner scope gives the connection back before
// the two follow-up calls, which therefore start from the committed state. Both ids go to the
// mirror because both songs have changed.
void TzpVospaBase::MergeSongs(Int64 source, Int64 target) {
  if (source == target) return;
  {
    TDBHolder c = NeedRWH(nrBookBuilding, 20);
    c->o()->Transact([&] { MergeSongsOn(c->o(), source, target); });
  }
  PopulateMissingFeat(target);
  MirrorSongsToColumnStore({source, target});
}

void TzpVospaBase::MergeSongFeatsOn(Tkvnxdb* c, Int64 source, Int64 target) {
  const UnicodeString src = I(source), tgt = I(target);
  IPtr<IHolder<TSERowSet>> sh =
      c->ReadQueryH(u"select distinct artistid, relation from feat where songid=" + src);
  IPtr<IHolder<TSERowSet>> th = c->ReadQueryH(u"select distinct artistid  from feat where songid=" + tgt);
  const Int64 at = c->FunctionQuery(u"select artistid from song where songid=" + tgt, Int64(0));
  const Int64 as = c->FunctionQuery(u"select artistid from song where songid=" + src, Int64(0));
  TSERowSet* rs = sh->o();
  TSERowSet* ts = th->o();
  std::vector<Int64> have;
  for (Int64 y = 0; y < ts->GetRowCount(); ++y) have.push_back(Int(ts->GetValues(0, y)));
  std::vector<UnicodeString> tuples;
  // The source's rows are deleted only along with an insert. When the target already has each
  // artist, nothing is flushed and the source's rows stay for the caller to deal with.
  const auto flush = [&] {
    if (tuples.empty()) return;
    c->WriteQuery(u"insert ignore into feat values " + JoinedTuples(tuples));
    c->WriteQuery(u"delete from feat where songid=" + src);
    tuples.clear();
  };
  for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
    Int64 a = Int(rs->GetValuesByFieldName(u"artistid", y));
    // The source's main artist is replaced by the target's. With a source by artist 10 featuring
    // 10 and 22, and a target by 15 featuring 15, the 10 turns into 15 and is skipped as present,
    // and only 22 is added.
    if (a == as) a = at;
    if (std::find(have.begin(), have.end(), a) != have.end()) continue;
    // The fourth value is the row's index in the source's list, so skipped artists leave gaps: if
    // row 0 is skipped, row 1 is still written with 1.
    tuples.push_back(u"(" + chKeys(target) + u"," + tgt + u"," + I(a) + u"," + I(y) + u",0," +
                     S(Text(rs->GetValuesByFieldName(u"relation", y))) + u")");
    if (static_cast<Int64>(tuples.size()) == CurationBatch) flush();
  }
  flush();
}

// Equal ids need no check here: each artist is found among the target's own, so no tuple is made
// and nothing is deleted.
void TzpVospaBase::MergeSongFeats(Int64 source, Int64 target) {
  {
    TDBHolder c = NeedRWH(nrBookBuilding, 20);
    c->o()->Transact([&] { MergeSongFeatsOn(c->o(), source, target); });
  }
  PopulateMissingFeat(target);
}

// The song to merge into is looked up before the move, while the new artist's list does not yet
// include the moved song. An unknown song id ends the call without a change.
void TzpVospaBase::ChangeArtistIDOfSong(Int64 songid, Int64 artistid) {
  UnicodeString name;
  Int64 previous = 0;
  Int64 survivor = -1;
  {
    TDBHolder c = NeedRWH(nrBookBuilding, 20);
    IPtr<IHolder<TSERowSet>> song = c->o()->ReadQueryH(u"select * from song where songid=" + I(songid));
    if (song->o()->GetRowCount() == 0) return;
    name = Text(song->o()->GetValuesByFieldName(u"name", 0));
    previous = Int(song->o()->GetValuesByFieldName(u"artistid", 0));
    IPtr<IHolder<TSERowSet>> same =
        c->o()->ReadQueryH(u"select * from song where artistid=" + I(artistid) + u" and name=" + S(name));
    // The exact spelling receives the merge; without one, the lowest id.
    TSERowSet* rs = same->o();
    // The database may match names more loosely than the comparison below. If the new artist has 5
    // "hello" and 9 "Hello", a moved "Hello" goes into 9, while a moved "HELLO" has no exact match
    // and goes into 5.
    Int64 exact = -1, lowest = -1;
    for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
      const Int64 id = Int(rs->GetValuesByFieldName(u"songid", y));
      if (lowest < 0 || id < lowest) lowest = id;
      if (Text(rs->GetValuesByFieldName(u"name", y)) == name && (exact < 0 || id < exact)) exact = id;
    }
    survivor = exact >= 0 ? exact : lowest;
  }
  MyMutate(u"update song set  dtf=" + Dtf(*this) + u",artistid=" + I(artistid) + u" where songid=" +
           I(songid));
  // The old artist's entry goes before the new one is added, so a call with the artist the song
  // already has ends with the entry in place.
  NeedRWH(nrBookBuilding, 20)
      ->o()
      ->WriteQuery(u"delete from feat where songid=" + I(songid) + u" and artistid=" + I(previous));
  AddFeaturedArtist(songid, artistid, 0, u"", false);
  // Merging comes last, when the song already carries the new artist; if the survivor is the song
  // itself, the merge returns at once.
  if (survivor >= 0) MergeSongs(songid, survivor);
}

// An empty new name deletes the song. A name the artist does not have yet is a plain rename, which
// leaves the verified flag alone; a name already there leads to a merge.
void TzpVospaBase::MergeOrRenameSong(Int64 artistid, Int64 songid, const UnicodeString& newname,
                                     Int64 newartistid) {
  if (newname.empty()) {
    DeleteSongCascade(songid);
    return;
  }
  std::vector<Int64> exact;
  {
    IPtr<IHolder<TSERowSet>> h =
        NeedRWH(nrBookBuilding, 20)
            ->o()
            ->ReadQueryH(u"select * from song where (name)=(" + S(LowerCase(newname)) + u") and artistid=" +
                         I(artistid) + u" order by verified desc,songid");
    TSERowSet* rs = h->o();
    for (Int64 y = 0; y < rs->GetRowCount(); ++y)
      if (Text(rs->GetValuesByFieldName(u"name", y)) == newname)
        exact.push_back(Int(rs->GetValuesByFieldName(u"songid", y)));
  }
  if (exact.empty()) {
    MyMutate(u"update song set  dtf=" + Dtf(*this) + u",name=" + S(newname) + u" where artistid=" +
             I(artistid) + u" and songid=" + I(songid));
    if (newartistid >= 1) ChangeArtistIDOfSong(songid, newartistid);
    return;
  }
  // The query's order puts verified songs first and then the lowest id. With 12 verified and 4
  // not, 12 is kept and 4 is merged into it, followed by the song being renamed.
  const Int64 k = exact[0];
  for (size_t i = 1; i < exact.size(); ++i) MergeSongs(exact[i], k);
  MergeSongs(songid, k);
  MyMutate(u"update song set  dtf=" + Dtf(*this) + u",verified=1,name=" + S(newname) + u" where songid=" +
           I(k));
  // A move goes through the artist change, which merges into the new artist's song of that name.
  if (newartistid >= 1) ChangeArtistIDOfSong(k, newartistid);
}

}  // namespace zp
