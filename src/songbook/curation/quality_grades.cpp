// The quality grades of artist and song spellings (table quality): one grade per spelling and kind,
// written one at a time, filled for every catalogue name at grade 0, and raised from 4 to 5 for one-word
// artist names.
#include "data/rowset/row_set.h"
#include "foundation/base/utf.h"
#include "foundation/commands/command.h"
#include "songbook/curation/curation_sql.h"

namespace zp {

using curation::I;
using curation::S;
using curation::Text;

// The insert ignore makes sure a row exists and the update then sets its grade, so the call works
// for new and known names alike. A new name given 5 is first written at 0, then raised to 5; for a
// name already at 4 the insert does nothing and the update makes it 5.
void TzpVospaBase::UpdateQuality(const UnicodeString& nametyp, const UnicodeString& name, Int64 quality) {
  TDBHolder c = NeedDBH(nrBookBuilding, 20);
  c->o()->WriteQuery(u"insert ignore into quality values (" + S(nametyp) + u"," + S(name) + u",0,0.0,now())");
  c->o()->WriteQuery(u"update quality set quality=" + I(quality) + u",updated=now() where nametyp=" +
                     S(nametyp) + u" and name=" + S(name));
}

// Both lists are read before the writing starts. The joins keep only artists with at least one
// song and songs whose artist exists. Grades already given survive, because existing rows are
// ignored.
void TzpVospaBase::PopulateQualityTable() {
  IPtr<IHolder<TSERowSet>> artists, songs;
  {
    TDBHolder r = NeedRWH(nrBookBuilding, 20);
    artists =
        r->o()->ReadQueryH(u"select distinct a.name from artist a join song s on s.artistid=a.artistid");
    songs = r->o()->ReadQueryH(u"select distinct s.name from song s join artist a on s.artistid=a.artistid");
  }
  TDBHolder w = NeedDBH(nrBookBuilding, 20);
  auto fill = [&](TSERowSet* rs, const UnicodeString& kind) {
    UnicodeString lines;
    Int64 count = 0;
    // The count guard matters for the last call: when the rows divide evenly into batches, or
    // there are none, an insert without tuples would be a syntax error.
    auto flush = [&] {
      if (count > 0) w->o()->WriteQuery(u"insert ignore into quality values " + lines);
      lines.clear();
      count = 0;
    };
    for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
      lines +=
          (count ? u"," : u"") + (u"('" + kind + u"'," + S(Text(rs->GetValues(0, y))) + u",0,0.0,now())");
      if (++count == GradeBatchSize) flush();
    }
    flush();
  };
  fill(artists->o(), u"artist");
  fill(songs->o(), u"song");
  NotifyBookDataChanged();
}

void TzpVospaBase::MassVerify4To5SingleWord() {
  IPtr<IHolder<TSERowSet>> h = GetQualityList(u"artist", u"", 4, 4);
  TSERowSet* rs = h->o();
  const Int64 n = rs->GetRowCount();
  for (Int64 y = 0; y < n; ++y) {
    // The try stands inside the loop, so a failing name costs a pause and the run goes on with the
    // next one.
    try {
      SetCommandProgress(y, n);
      const UnicodeString name = Text(rs->GetValuesByFieldName(u"name", y));
      // Only a space makes a name more than one word; a hyphenated name passes.
      if (name.find(u' ') != UnicodeString::npos) continue;
      SetCommandStatus(name);
      UpdateQuality(u"artist", name, 5);
    } catch (const std::exception& e) {
      SetCommandStatus(u"Pausing due to exception: " + UTF8ToString(e.what()));
      Pause(MassVerifyPauseMs);
    }
  }
}

}  // namespace zp
