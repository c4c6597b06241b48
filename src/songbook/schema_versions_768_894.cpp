// Schema versions 768 to 894: referential integrity for the MySQL master in two passes. Each table that
// names a song, artist, book, venue, user, performer or warehouse row first loses its dangling references
// (cleared, or the rows deleted), then gets each named foreign key dropped if present and added anew.
// In the first pass (768 to 830) a clean-up, a drop or the column change that fails is logged and the
// step counts as done; an added key that fails ends the run. In the second pass every failure does.
//
// 874 and 877 clear and give a set-null key to wh_library.ownerid, which is declared not null: a server
// refuses the key always and the clearing once a library's owner is gone, as the live database ran them.
#include "foundation/base/exceptions.h"
#include "songbook/schema_steps.h"

namespace zp::songbook {

namespace {

// One statement of a step; wrapped: a failure is logged and ignored.
TSchemaStep One(Int64 v, UnicodeString statement, bool wrapped) {
  if (!wrapped) return My(v, {std::move(statement)});
  return Call(v, [statement = std::move(statement)](TzpVospaBase& z, Tkvnxdb*) {
    try {
      RunMy(z, statement);
    } catch (const Exception& e) {
      z.Log(u"ignored: " + e.Message());
    }
  });
}

struct TPass {
  TSchemaSteps& Steps;
  Int64 V;
  bool Wrapped;

  // Every value not among the referenced keys becomes null.
  void Clear(const UnicodeString& table, const UnicodeString& column, const UnicodeString& ref,
             const UnicodeString& key) {
    Steps.push_back(One(V++,
                        u"update " + table + u" set " + column + u"=null where " + column +
                            u" is not null and " + column + u" not in (select " + key + u" from " + ref +
                            u")",
                        Wrapped));
  }
  // Every row whose value is not among the referenced keys goes.
  void DeleteBy(const UnicodeString& table, const UnicodeString& column, const UnicodeString& ref,
                const UnicodeString& key) {
    Steps.push_back(One(
        V++,
        u"delete from " + table + u" where " + column + u" not in (select " + key + u" from " + ref + u")",
        Wrapped));
  }
  // The named key dropped if present, then added with its delete action.
  void Key(const UnicodeString& table, const UnicodeString& name, const UnicodeString& column,
           const UnicodeString& ref, const UnicodeString& key, const UnicodeString& action) {
    Steps.push_back(One(V++, u"alter table " + table + u" drop foreign key if exists " + name, Wrapped));
    Steps.push_back(My(V++, {u"alter table " + table + u" add constraint " + name + u" foreign key (" +
                             column + u") references " + ref + u" (" + key + u") on delete " + action}));
  }
  void Raw(const UnicodeString& statement) { Steps.push_back(One(V++, statement, Wrapped)); }
};

}  // namespace

// The groups of the second integrity pass, in order, every step unwrapped; the third pass begins with the
// venue status (without its venue key) and adds the song suggestions after the song trainings.
void IntegrityPass(TSchemaSteps& s, Int64& v, bool third) {
  const UnicodeString cascade = u"cascade", setNull = u"set null";
  TPass q{s, v, false};
  if (third) {
    q.Raw(u"alter table venuestatus modify column bookid bigint null");
    q.Clear(u"venuestatus", u"bookid", u"book", u"bookid");
    q.Clear(u"venuestatus", u"djuserid", u"user", u"userid");
    q.Key(u"venuestatus", u"fk_venuestatus_book", u"bookid", u"book", u"bookid", setNull);
    q.Key(u"venuestatus", u"fk_venuestatus_djuser", u"djuserid", u"user", u"userid", setNull);
  }
  q.Clear(u"liveperformer", u"bookid", u"book", u"bookid");
  q.Clear(u"liveperformer", u"userid", u"user", u"userid");
  q.Key(u"liveperformer", u"fk_liveperformer_venue", u"venueid", u"venue", u"venueid", cascade);
  q.Key(u"liveperformer", u"fk_liveperformer_book", u"bookid", u"book", u"bookid", setNull);
  q.Key(u"liveperformer", u"fk_liveperformer_user", u"userid", u"user", u"userid", setNull);
  q.Clear(u"liveperformersong", u"perfid", u"liveperformer", u"perfid");
  q.Clear(u"liveperformersong", u"songid", u"song", u"songid");
  q.Key(u"liveperformersong", u"fk_liveperformersong_perf", u"perfid", u"liveperformer", u"perfid", setNull);
  q.Key(u"liveperformersong", u"fk_liveperformersong_song", u"songid", u"song", u"songid", setNull);
  q.Clear(u"myshows", u"userid", u"user", u"userid");
  q.Clear(u"myshows", u"venueid", u"venue", u"venueid");
  q.Clear(u"myshows", u"bookid", u"book", u"bookid");
  q.Key(u"myshows", u"fk_myshows_user", u"userid", u"user", u"userid", setNull);
  q.Key(u"myshows", u"fk_myshows_venue", u"venueid", u"venue", u"venueid", setNull);
  q.Key(u"myshows", u"fk_myshows_book", u"bookid", u"book", u"bookid", setNull);
  q.Clear(u"rotation", u"songid", u"song", u"songid");
  q.Key(u"rotation", u"fk_rotation_venue", u"venueid", u"venue", u"venueid", cascade);
  q.Key(u"rotation", u"fk_rotation_song", u"songid", u"song", u"songid", setNull);
  q.Clear(u"altname", u"artistid", u"artist", u"artistid");
  q.Clear(u"altname", u"altid", u"artist", u"artistid");
  q.Key(u"altname", u"fk_altname_artist", u"artistid", u"artist", u"artistid", setNull);
  q.Key(u"altname", u"fk_altname_altartist", u"altid", u"artist", u"artistid", setNull);
  q.Clear(u"train", u"songid", u"song", u"songid");
  q.Key(u"train", u"fk_train_song", u"songid", u"song", u"songid", setNull);
  q.DeleteBy(u"songtrain", u"songid", u"song", u"songid");
  q.Key(u"songtrain", u"fk_songtrain_song", u"songid", u"song", u"songid", cascade);
  if (third) {
    q.DeleteBy(u"songsuggest", u"songid", u"song", u"songid");
    q.Key(u"songsuggest", u"fk_songsuggest_song", u"songid", u"song", u"songid", cascade);
  }
  q.Clear(u"ledger", u"userid", u"user", u"userid");
  q.Key(u"ledger", u"fk_ledger_user", u"userid", u"user", u"userid", setNull);
  q.Clear(u"wh_library", u"ownerid", u"user", u"userid");
  q.Clear(u"wh_library", u"parentid", u"wh_library", u"libraryid");
  q.Key(u"wh_library", u"fk_wh_library_owner", u"ownerid", u"user", u"userid", setNull);
  q.Key(u"wh_library", u"fk_wh_library_parent", u"parentid", u"wh_library", u"libraryid", setNull);
  q.DeleteBy(u"wh_file", u"libraryid", u"wh_library", u"libraryid");
  q.Key(u"wh_file", u"fk_wh_file_library", u"libraryid", u"wh_library", u"libraryid", cascade);
  q.DeleteBy(u"wh_file_store", u"fileid", u"wh_file", u"fileid");
  q.DeleteBy(u"wh_file_store", u"storeid", u"wh_store", u"storeid");
  q.Key(u"wh_file_store", u"fk_wh_file_store_file", u"fileid", u"wh_file", u"fileid", cascade);
  q.Key(u"wh_file_store", u"fk_wh_file_store_store", u"storeid", u"wh_store", u"storeid", cascade);
  q.DeleteBy(u"wh_permission", u"libraryid", u"wh_library", u"libraryid");
  q.DeleteBy(u"wh_permission", u"userid", u"user", u"userid");
  q.Key(u"wh_permission", u"fk_wh_permission_library", u"libraryid", u"wh_library", u"libraryid", cascade);
  q.Key(u"wh_permission", u"fk_wh_permission_user", u"userid", u"user", u"userid", cascade);
  v = q.V;
}

TSchemaSteps SchemaSteps768To894() {
  TSchemaSteps s;
  const UnicodeString cascade = u"cascade", setNull = u"set null";
  TPass p{s, 768, true};
  p.Clear(u"song", u"artistid", u"artist", u"artistid");
  p.Key(u"song", u"fk_song_artist", u"artistid", u"artist", u"artistid", setNull);
  p.DeleteBy(u"booksong", u"bookid", u"book", u"bookid");
  p.DeleteBy(u"booksong", u"songid", u"song", u"songid");
  p.Key(u"booksong", u"fk_booksong_book", u"bookid", u"book", u"bookid", cascade);
  p.Key(u"booksong", u"fk_booksong_song", u"songid", u"song", u"songid", cascade);
  p.DeleteBy(u"venuebook", u"venueid", u"venue", u"venueid");
  p.DeleteBy(u"venuebook", u"bookid", u"book", u"bookid");
  p.Key(u"venuebook", u"fk_venuebook_venue", u"venueid", u"venue", u"venueid", cascade);
  p.Key(u"venuebook", u"fk_venuebook_book", u"bookid", u"book", u"bookid", cascade);
  p.Clear(u"slip", u"venueid", u"venue", u"venueid");
  p.Clear(u"slip", u"userid", u"user", u"userid");
  p.Clear(u"slip", u"songid", u"song", u"songid");
  p.Key(u"slip", u"fk_slip_venue", u"venueid", u"venue", u"venueid", setNull);
  p.Key(u"slip", u"fk_slip_user", u"userid", u"user", u"userid", setNull);
  p.Key(u"slip", u"fk_slip_song", u"songid", u"song", u"songid", setNull);
  p.DeleteBy(u"feat", u"songid", u"song", u"songid");
  p.DeleteBy(u"feat", u"artistid", u"artist", u"artistid");
  p.Key(u"feat", u"fk_feat_song", u"songid", u"song", u"songid", cascade);
  p.Key(u"feat", u"fk_feat_artist", u"artistid", u"artist", u"artistid", cascade);
  p.DeleteBy(u"feata", u"artistid", u"artist", u"artistid");
  p.DeleteBy(u"feata", u"fartistid", u"artist", u"artistid");
  p.Key(u"feata", u"fk_feata_artist", u"artistid", u"artist", u"artistid", cascade);
  p.Key(u"feata", u"fk_feata_fartist", u"fartistid", u"artist", u"artistid", cascade);
  p.DeleteBy(u"favorite", u"userid", u"user", u"userid");
  p.DeleteBy(u"favorite", u"songid", u"song", u"songid");
  p.Key(u"favorite", u"fk_favorite_user", u"userid", u"user", u"userid", cascade);
  p.Key(u"favorite", u"fk_favorite_song", u"songid", u"song", u"songid", cascade);
  p.Clear(u"correction", u"artistid", u"artist", u"artistid");
  p.Key(u"correction", u"fk_correction_artist", u"artistid", u"artist", u"artistid", setNull);
  p.Clear(u"filings", u"bookid", u"book", u"bookid");
  p.Clear(u"filings", u"songid", u"song", u"songid");
  p.Key(u"filings", u"fk_filings_book", u"bookid", u"book", u"bookid", setNull);
  p.Key(u"filings", u"fk_filings_song", u"songid", u"song", u"songid", setNull);
  p.Clear(u"session", u"userid", u"user", u"userid");
  p.Key(u"session", u"fk_session_user", u"userid", u"user", u"userid", setNull);
  p.Raw(u"alter table venuestatus modify column bookid bigint null");
  p.Clear(u"venuestatus", u"bookid", u"book", u"bookid");
  p.Clear(u"venuestatus", u"djuserid", u"user", u"userid");
  p.Key(u"venuestatus", u"fk_venuestatus_venue", u"venueid", u"venue", u"venueid", cascade);
  p.Key(u"venuestatus", u"fk_venuestatus_book", u"bookid", u"book", u"bookid", setNull);
  p.Key(u"venuestatus", u"fk_venuestatus_djuser", u"djuserid", u"user", u"userid", setNull);

  Int64 v = p.V;
  IntegrityPass(s, v, false);
  if (v != 895) throw ECritical(u"schema versions 768 to 894: the passes end at " + IntToStr(v - 1));
  return s;
}

}  // namespace zp::songbook
