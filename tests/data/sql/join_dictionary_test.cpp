// Shorthand queries expanded through the join dictionary, and the placeholders of query texts filled
// from a connection's context.
#include <gtest/gtest.h>

#include "data/sql/join_dictionary.h"
#include "data/sql/sql_text.h"
#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

// Expands shorthand queries into SQL with joins, and fills placeholders in query text from a
// context string. The dictionary test starts from these four registrations: pairs registered with
// true also join in reverse, while artist to song, registered with false, has no condition from
// song to artist. Results are compared character by character, so double and trailing blanks in
// the expected strings count. The placeholder test needs no dictionary, as the context comes with
// each query.
struct Dictionary {
  TOwned<TDBJoinDictionary> d{New<TDBJoinDictionary>()};
  Dictionary() {
    d->RegisterJoin(u"main", u"book", u"booksong", u"(book.bookid=booksong.bookid)", true);
    d->RegisterJoin(u"main", u"booksong", u"song", u"(booksong.songid=song.songid)", true);
    // The marks #t1# and #T2# are replaced by the left and right table in either letter case:
    // artist>song gives artist.artistid=song.artistid.
    d->RegisterJoin(u"main", u"artist", u"song", u"#t1#.artistid=#T2#.artistid", false);
    d->RegisterJoin(u"Main", u"Venue", u"Show", u"(venue.venueid=show.venueid)", false);
  }
};

TEST(ShortMYSQL, WorkedExamplesAndEdges) {
  Dictionary dict;
  struct Case {
    const char16_t* text;
    const char16_t* expected;
  };
  // Clauses are recognised only at the start of a line and before a blank, so the tab after
  // !SELECT leaves the default * and the indented WHERE is dropped. A repeated WHERE replaces the
  // first, but a second FROM adds its joins. After !DB other no registration matches, which leaves
  // ON without a condition.
  const Case cases[] = {
      {u"!SELECT song.name, book.name\nFROM book>booksong>song\nWHERE book.bookid=7",
       u"select song.name, book.name FROM book JOIN booksong ON (book.bookid=booksong.bookid) JOIN song ON "
       u"(booksong.songid=song.songid) where book.bookid=7 "},
      {u"!SELECT *\r\nFROM booksong>book booksong>song\r\nORDER song.name\r\nLIMIT 10",
       u"select * FROM booksong JOIN book ON (book.bookid=booksong.bookid) JOIN song ON "
       u"(booksong.songid=song.songid) order by song.name  limit 10"},
      {u"!DB other\n!SELECT *\nFROM book>booksong", u"select * FROM book JOIN booksong ON  "},
      {u"!SELECT *\nFROM artist>song", u"select * FROM artist JOIN song ON artist.artistid=song.artistid "},
      // One-way registration: the reverse pair has no condition.
      {u"!SELECT *\nFROM song>artist", u"select * FROM song JOIN artist ON  "},
      {u"", u""},
      {u"!select a\nfrom book>booksong\nWhere x=1",
       u"select a FROM book JOIN booksong ON (book.bookid=booksong.bookid) where x=1 "},
      {u"!SELECT *\nFROM song\nORDER BY name", u"select * FROM song order by BY name "},
      {u"!SELECT *\nFROM song\nLIMIT", u"select * FROM song "},
      {u"!SELECT *\nFROM song\nLIMIT ", u"select * FROM song "},
      {u"!SELECT *\nFROM song\nWHERE a=1\nWHERE b=2", u"select * FROM song where b=2 "},
      {u"!SELECT *\nFROM book>booksong\nFROM booksong>song",
       u"select * FROM book JOIN booksong ON (book.bookid=booksong.bookid) JOIN song ON "
       u"(booksong.songid=song.songid) "},
      {u"!SELECT *\nFROM song artist", u"select * FROM song "},
      {u"!SELECT *\nFROM  a>  >b a>>b", u"select * FROM a "},
      {u"!SELECT *\nFROM venue>show", u"select * FROM venue JOIN show ON (venue.venueid=show.venueid) "},
      {u"!SELECT\tx\nFROM song\n WHERE y", u"select * FROM song "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(U8(dict.d->ShortMYSQL(u"main", c.text)), U8(c.expected)) << U8(c.text);

  // A query needs a first table: a missing FROM, an empty name before > and a FROM of blanks all
  // raise, whereas the empty text above returns empty.
  for (const char16_t* noTables : {u"!SELECT *", u"!SELECT *\nFROM >b", u"FROM  "})
    EXPECT_EQ(U8(MessageOf([&] { dict.d->ShortMYSQL(u"main", noTables); })),
              "ECritical: no tables in query, verify FROM clause")
        << U8(noTables);
  EXPECT_EQ(dict.d->FindJoin(u"MAIN", u"BOOK", u"BookSong"), u"(book.bookid=booksong.bookid)");
  EXPECT_EQ(dict.d->FindJoin(u"main", u"song", u"artist"), u"");
  // With no right table, the clause is just the left name, without JOIN.
  EXPECT_EQ(dict.d->Joinclause(u"main", u"song", u""), u"song");
  // A later registration replaces the condition.
  dict.d->RegisterJoin(u"main", u"song", u"artist", u"x", false);
  EXPECT_EQ(dict.d->FindJoin(u"main", u"song", u"artist"), u"x");
}

TEST(ContextVariables, FillPlaceholdersOutsideLiteralsOnly) {
  struct Case {
    const char16_t* context;
    const char16_t* query;
    const char16_t* expected;
  };
  // Entries are split at semicolons and then at the first =, so b=x=y gives b the value x=y; an
  // entry without = defines nothing. An inserted value is expanded in turn: a becomes the
  // placeholder of b, then x=y. Neither a doubled nor a backslashed quote ends a literal.
  const Case cases[] = {
      {u"simple;db=live;encoding=utf8mb4;", u"select * from $#$db$#$.song", u"select * from live.song"},
      {u"db=live", u"select * from $#$DB$#$.song where x=$#$Db$#$", u"select * from live.song where x=live"},
      {u"simple;nothing", u"select $#$db$#$", u"select $#$db$#$"},
      {u"db=live", u"select 1", u"select 1"},
      {u"a=$#$b$#$;b=x=y", u"$#$a$#$", u"x=y"},
      // Text inside literals is data: placeholders there stay as written.
      {u"db=live", u"insert into $#$db$#$.t values ('$#$db$#$','it''s $#$db$#$',\"$#$db$#$\")",
       u"insert into live.t values ('$#$db$#$','it''s $#$db$#$',\"$#$db$#$\")"},
      {u"db=live", u"select 'a\\'$#$db$#$', $#$db$#$", u"select 'a\\'$#$db$#$', live"},
      // The credentials of the context never reach a query.
      {u"db=live;user=admin;pass=secret;Password=x",
       u"select $#$pass$#$,$#$USER$#$,$#$password$#$ from $#$db$#$",
       u"select $#$pass$#$,$#$USER$#$,$#$password$#$ from live"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(U8(ApplyContextVariablesToQuery(c.context, c.query)), U8(c.expected)) << U8(c.query);
  // A backquote inside the name is doubled, so it cannot end the quoted identifier early.
  EXPECT_EQ(QuoteIdentifier(u"SE__a`b"), u"`SE__a``b`");
}

}  // namespace
}  // namespace zp::test
