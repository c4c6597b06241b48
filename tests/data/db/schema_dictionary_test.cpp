// The schema dictionary: table names, user fields, create statements captured from a real MariaDB
// server (show_create_fixture.txt, made by capture_show_create.sh), relations, checksums, loading from a
// schema database through a query function, hosts from configuration texts, the manager and the
// generated data-model text.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "data/db/dictionary_manager.h"
#include "data/rowset/field_types.h"
#include "foundation/base/utf.h"
#include "foundation/commands/parallel_loops.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

// The captured statements by table name.
std::map<std::string, UnicodeString> Fixture() {
  // A file that cannot be opened raises no error here: the loop reads nothing and the map stays
  // empty, which the size check in the first test catches.
  std::ifstream f(std::string(ZP_DB_FIXTURE_DIR) + "/show_create_fixture.txt");
  std::map<std::string, UnicodeString> statements;
  std::string line, text;
  while (std::getline(f, line)) {
    if (line == "--end--") {
      // The key is the text between the first two backquotes, so "CREATE TABLE `SE__song` (" is
      // filed under SE__song with its prefix kept. The parser is what strips the prefix later.
      const auto a = text.find('`'), b = text.find('`', a + 1);
      statements[text.substr(a + 1, b - a - 1)] = U(text);
      text.clear();
    } else {
      // getline drops the line end, so it is put back to keep the statement's line layout. Text
      // after the last --end-- is never stored.
      text += line + "\n";
    }
  }
  return statements;
}

// Lists the fields in order as name:type pairs with one space between, se_rowid included, so a
// single comparison covers count, order, names and type codes.
std::string Fields(TTableDefinition* t) {
  std::string s;
  for (NativeInt i = 0; i < t->GetFieldCount(); ++i)
    s += (i ? " " : "") + U8(t->GetFields(i)->GetName()) + ":" +
         std::to_string(t->GetFields(i)->GetFieldType());
  return s;
}

// Builds a query result by hand: the column names first, then each row's values by column
// position. A row shorter than the column list leaves its last columns unset.
TSERowSet* Rows(std::initializer_list<const char16_t*> fields,
                std::initializer_list<std::vector<Variant>> rows) {
  TSERowSet* rs = New<TSERowSet>();
  for (const auto* f : fields) rs->AddField()->Name = f;
  for (const auto& r : rows) {
    rs->AddRow();
    // The values go into the current record, so this relies on AddRow having made the new row
    // current.
    for (size_t x = 0; x < r.size(); ++x) rs->SetCurRecordFieldsByIdx(static_cast<Int64>(x), r[x]);
  }
  return rs;
}

TEST(SchemaDictionary, CreateStatementsCapturedFromMariaDB) {
  const auto fixture = Fixture();
  ASSERT_EQ(fixture.size(), 3u);
  TOwned<TDatabaseDictionary> d(New<TDatabaseDictionary>());

  TTableDefinition* song = d->AddTableFromShowCreateTable(fixture.at("SE__song"));
  EXPECT_EQ(song->GetName(), u"song");
  EXPECT_EQ(Fields(song), "se_rowid:25 songid:25 title:1 artistid:3 dtf:0");
  EXPECT_EQ(song->GetPrimaryKeys(), 2);
  // se_rowid is among the five fields but is neither a user field nor a key. That leaves four user
  // fields, of which the two key fields come first.
  EXPECT_EQ(song->GetUserFieldCount(), 4);
  EXPECT_EQ(song->GetUserFields(0)->GetName(), u"songid");
  EXPECT_EQ(song->KeysSeparatedByComma(), u"songid,title");
  EXPECT_EQ(song->AllFieldsSeparatedByComma(), u"songid,title,artistid,dtf");

  // No primary key, an index: reading stops there and the key count stays as it was.
  TTableDefinition* booksong = d->AddTable();
  // The 5 is a marker that this statement could not produce, so finding it again after the load
  // shows that the load did not write the key count.
  booksong->SetPrimaryKeys(5);
  booksong->LoadFromShowCreateTable(fixture.at("booksong"));
  EXPECT_EQ(Fields(booksong), "bookid:25 songid:25 note:0");
  EXPECT_EQ(booksong->GetPrimaryKeys(), 5);

  TTableDefinition* venue = d->AddTableFromShowCreateTable(fixture.at("venue"));
  venue->SetNative(true);
  EXPECT_EQ(Fields(venue), "venueid:3 name:1");
  EXPECT_EQ(venue->GetPrimaryKeys(), 1);
  EXPECT_EQ(venue->KeysSeparatedByComma(), u"venueid");
  // Lookup by name ignores case and gives back the same object, not a copy.
  EXPECT_EQ(d->GetTableDefinitionByName(u"VENUE"), venue);

  // A statement of another shape gives a partial table and no error.
  TTableDefinition* odd = d->AddTableFromShowCreateTable(u"create table x (a int)");
  EXPECT_EQ(odd->GetName(), u"");
  EXPECT_EQ(odd->GetFieldCount(), 0);
}

TEST(SchemaDictionary, NamesFieldsRelationsAndChecksums) {
  TOwned<TTableDefinition> t(New<TTableDefinition>());
  struct NameCase {
    const char16_t* given;
    const char16_t* stored;
    bool temporary;
  };
  // Two rules meet here. The prefix se__ is cut in any case, but SE_x with one underscore keeps
  // its name. A name is temporary if it is temp alone or temp followed by a digit: temp1x counts,
  // tempo and temp_1 do not. The second rule sees the name after the cut, as SE__temp3 shows.
  const NameCase names[] = {
      {u"se__song", u"song", false}, {u"Se__Song", u"Song", false}, {u"SE_x", u"SE_x", false},
      {u"temp", u"temp", true},      {u"TEMP7", u"TEMP7", true},    {u"temp1x", u"temp1x", true},
      {u"tempo", u"tempo", false},   {u"temp_1", u"temp_1", false}, {u"SE__temp3", u"temp3", true},
  };
  // One table takes all the names in turn and keeps the last, temp3, which the error texts further
  // down expect.
  for (const auto& n : names) {
    t->SetName(n.given);
    EXPECT_EQ(U8(t->GetName()), U8(n.stored));
    EXPECT_EQ(t->IsTemporary(), n.temporary) << U8(n.given);
  }
  for (const char16_t* f : {u"se_rowid", u"Title", u"artistid"}) t->AddField()->SetName(f);
  EXPECT_EQ(t->GetUserFieldCount(), 2);
  EXPECT_EQ(t->GetUserFields(0)->GetName(), u"Title");
  // Field lookup trims spaces and ignores case. Title is field 1 but user field 0, because
  // se_rowid takes a place in the first numbering and none in the second, where asking for it
  // gives -1.
  EXPECT_EQ(t->IndexOfField(u" TITLE "), 1);
  EXPECT_EQ(t->IndexOfUserField(u"title"), 0);
  EXPECT_EQ(t->IndexOfUserField(u"se_rowid"), -1);
  EXPECT_EQ(t->GetFields(2)->GetTable(), t.get());
  EXPECT_EQ(U8(MessageOf([&] { t->GetFieldByName(u"nope"); })),
            "Exception: field nope could not be found in table temp3");
  EXPECT_EQ(t->GetPartCount(), 1);  // a blank part is added on first ask
  EXPECT_EQ(t->GetTablePartInfo(0)->GetHostID(), 0);
  EXPECT_FALSE(t->Multiplexed());

  TTableRelation* first = t->AddRelation(u"a", u"Link");
  t->AddRelation(u"b", u"LINK");
  EXPECT_EQ(t->RelationCount(), 2);
  // Relation names that differ only in case are both kept, and a lookup finds the one added first.
  EXPECT_EQ(t->IndexOfRelation(u"link"), 0);
  EXPECT_EQ(t->GetRelation(0), first);
  first->SetMasterTable(u"ignored");
  EXPECT_EQ(first->GetMasterTable(), u"");
  EXPECT_EQ(U8(MessageOf([&] { t->GetRelationByName(u"a", u"link"); })),
            "Exception: relation not found from table temp3 to table a named: \"link\" fullname: \"a.link\"");

  TOwned<TDatabaseDictionary> d(New<TDatabaseDictionary>());
  // This has to come before the first table is added: an empty dictionary answers 0, while one
  // with a table raises the deprecation error checked below.
  EXPECT_EQ(d->GetCheckSum(), 0);
  d->CalcCheckSum();
  EXPECT_EQ(U8(MessageOf([&] { d->GetHost(0); })), "EClassException: Host index out of bounds: 0");
  d->AddTable()->SetName(u"x");
  EXPECT_EQ(U8(MessageOf([&] { d->GetCheckSum(); })), "ECritical: deprecated, use other functions");
  TOwned<TDatabaseDictionaryManager> m(New<TDatabaseDictionaryManager>());
  m->ConfigFolder = PathText(MakeTempDir("dd")) + u"/";
  // The dictionary holds a table, so the call fails with the same text as its checksum. The
  // manager test below passes one without tables, and there SetDict succeeds.
  EXPECT_EQ(U8(MessageOf([&] { m->SetDict(u"ctx", d.get()); })),
            "ECritical: deprecated, use other functions");
  EXPECT_EQ(m->IndexOfContext(u"ctx"), -1);  // nothing changed
}

TEST(SchemaDictionary, LoadFromDatabaseThroughAQueryFunction) {
  const auto fixture = Fixture();
  std::vector<UnicodeString> asked;
  // Plays the schema database for all the loads in this test and notes each statement in asked. A
  // statement without a prepared answer raises an error, as a server does for a missing table.
  auto query = [&](const UnicodeString& sql, TSERowSet*& res) {
    asked.push_back(sql);
    if (sql == u"show tables") {
      res = Rows({u"Tables_in_x"}, {{Variant(u"SE__song")}, {Variant(u"booksong")}, {Variant(u"venue")}});
    } else if (sql.starts_with(u"show create table `")) {
      // The text before the name is 19 characters long, and one closing backquote follows it. For
      // SE__song the statement has 28 characters, so the name starts at 19 and is 28 - 20 = 8
      // long.
      const std::string name = U8(sql.substr(19, sql.size() - 20));
      res = Rows({u"Table", u"Create Table"}, {{Variant(U(name)), Variant(fixture.at(name))}});
    } else if (sql == u"select * from SE_RELATION where MASTER_TABLE='song'") {
      res = Rows(
          {u"JOIN_NAME", u"DETAIL_TABLE", u"MASTER_TABLE", u"MASTER_FIELD", u"DETAIL_FIELD", u"PUBLISHED"},
          {{Variant(u"Song=Book"), Variant(u"booksong"), Variant(u"song"), Variant(u"songid"),
            Variant(u"songid"), Variant(Integer(1))},
           {Variant(u"hidden"), Variant(u"booksong"), Variant(u"song"), Variant(u"songid"),
            Variant(u"songid"), Variant(Integer(2))}});
    } else if (sql == u"select * from SE_TABLE where name='song'") {
      res = Rows({u"name", u"FullyPromoted"}, {{Variant(u"song"), Variant(u"1")}});
    } else if (sql == u"select * from se_host") {
      // The IDs 0 and 2 leave a gap on purpose of the check: the second host sits at index 1 but
      // has to be matched with the section engine2, by ID and not by position.
      res = Rows({u"ID", u"x", u"SE", u"DB", u"Endpoint", u"SystemPower", u"Context"},
                 {{Variant(Integer(0)), Variant(u""), Variant(u"h0"), Variant(u"db0"), Variant(u"e0"),
                   Variant(1.5), Variant(u"613D31")},
                  {Variant(Integer(2)), Variant(u""), Variant(u"h2"), Variant(u"db2"), Variant(u"e2"),
                   Variant(2.0), Variant(u"")}});
    } else {
      throw Exception(u"no such table");
    }
  };

  // Storage-engine tables only: relations as read, and the hosts of se_host with their configuration.
  TOwned<TDatabaseDictionary> se(New<TDatabaseDictionary>(u"ctx",
                                                          u"[engine0]\nHost=cfg0\nEndpoint=p0\n"
                                                          u"[engine2]\nHost=cfg2\nContext=6B3D76\n"));
  // With false, only tables whose stored name has the SE__ prefix are kept, so one of the three
  // listed remains.
  se->LoadFromDatabase(false, query);
  ASSERT_EQ(se->GetTableCount(), 1);
  TTableDefinition* song = se->GetTableDefinition(0);
  EXPECT_FALSE(song->GetNative());
  EXPECT_TRUE(song->GetFullyPromoted());
  ASSERT_EQ(song->RelationCount(), 2);
  EXPECT_EQ(song->GetRelation(0)->GetJoinName(), u"Song=Book");
  EXPECT_EQ(song->IndexOfRelation(u"song=book"), 0);
  EXPECT_TRUE(song->GetRelation(0)->GetPublish());
  EXPECT_FALSE(song->GetRelation(1)->GetPublish());  // PUBLISHED 2
  ASSERT_EQ(se->GetHostCount(), 2);
  // Values from the section win over the row, so cfg0 and p0 replace h0 and e0. What the section
  // does not mention keeps the row's value, here db0 and 1.5.
  EXPECT_EQ(se->GetHost(0)->GetSE(), u"cfg0");
  EXPECT_EQ(se->GetHost(0)->GetEndpoint(), u"p0");
  EXPECT_EQ(se->GetHost(0)->GetDB(), u"db0");
  EXPECT_EQ(se->GetHost(0)->GetSystemPower(), 1.5);
  EXPECT_EQ(se->GetHost(1)->GetID(), 2);
  // The context is written as hexadecimal text in the configuration and comes back decoded.
  EXPECT_EQ(se->GetHost(1)->GetContext(), u"k=v");
  // Names from the server's list reach SQL as an identifier and as literals.
  EXPECT_EQ(asked[1], u"show create table `SE__song`");
  EXPECT_EQ(asked[2], u"select * from SE_RELATION where MASTER_TABLE='song'");

  // Every table: the others are native, relations are guessed, no host is read.
  TOwned<TDatabaseDictionary> all(New<TDatabaseDictionary>());
  all->LoadFromDatabase(true, query);
  ASSERT_EQ(all->GetTableCount(), 3);
  EXPECT_TRUE(all->GetTableDefinition(1)->GetNative());
  EXPECT_EQ(all->GetHostCount(), 0);
  TTableDefinition* allSong = all->GetTableDefinition(0);
  ASSERT_EQ(allSong->RelationCount(), 3);  // the two read, then songid links to booksong
  // songid is the only user field name that two of the three tables share, so guessing links song
  // and booksong to each other. The direction decides which of the two links is published.
  TTableRelation* guessed = allSong->GetRelation(2);
  EXPECT_EQ(guessed->GetDetailTable(), u"booksong");
  EXPECT_EQ(guessed->GetDetailField(), u"songid");
  EXPECT_FALSE(guessed->GetPublish());  // named after song, but at user index 1 in booksong, 0 in song
  TTableDefinition* allBooksong = all->GetTableDefinition(1);
  ASSERT_EQ(allBooksong->RelationCount(), 1);
  EXPECT_EQ(allBooksong->GetRelation(0)->GetDetailTable(), u"song");
  EXPECT_TRUE(allBooksong->GetRelation(0)->GetPublish());  // named after song, at a lower user index there

  // A host that no section describes ends the load with the error.
  TOwned<TDatabaseDictionary> bad(New<TDatabaseDictionary>(u"ctx", u"[engine0]\nHost=cfg0\n"));
  EXPECT_EQ(U8(MessageOf([&] { bad->LoadFromDatabase(false, query); })),
            "Exception: undefined host when loading storage engine config");
  // The error does not undo the load: both hosts stay in the list, and the one with ID 2, which
  // found neither its own section nor a plain engine section, carries the marker name.
  ASSERT_EQ(bad->GetHostCount(), 2);
  EXPECT_EQ(bad->GetHost(1)->GetSE(), u"!undefined");

  // The section "engine" serves every host in the load, but is no host of its own in the configuration.
  TOwned<TDatabaseDictionary> fallback(New<TDatabaseDictionary>(u"ctx", u"[engine]\nHost=any\nEndpoint=e\n"));
  fallback->LoadHostsFromConfig();
  EXPECT_EQ(fallback->GetHostCount(), 0);
  // Loaded only says that the configuration was read. It is set even when no host came out of it.
  EXPECT_TRUE(fallback->GetLoaded());
  fallback->LoadFromDatabase(false, query);
  ASSERT_EQ(fallback->GetHostCount(), 2);
  EXPECT_EQ(fallback->GetHost(1)->GetSE(), u"any");
  EXPECT_EQ(fallback->GetHost(1)->GetEndpoint(), u"e");

  TOwned<TDatabaseDictionary> gap(
      New<TDatabaseDictionary>(u"ctx", u"[engine0]\nHost=a\n[engine2]\nHost=c\n"));
  gap->LoadHostsFromConfig();
  // Numbered sections are read upwards from engine0 until one is missing. Without engine1, engine2
  // is not reached and one host remains.
  EXPECT_EQ(gap->GetHostCount(), 1);
}

TEST(SchemaDictionary, ManagerKeepsOneDictionaryPerContext) {
  const auto dir = MakeTempDir("dman");
  // The file name is the context name plus .ini. The first request below uses the same spelling,
  // which matters where file names are case-sensitive; later spellings find the dictionary already
  // held.
  WriteFileBytes(dir / "Live.ini", "[engine0]\nHost=h\nEndpoint=7\n");
  TOwned<TDatabaseDictionaryManager> m(New<TDatabaseDictionaryManager>());
  m->ConfigFolder = PathText(dir) + u"/";
  // The capture has to exist before the first GetDict, since the message is written when the
  // context is set.
  TLogCapture log;
  TDatabaseDictionary* live = m->GetDict(u"Live");
  EXPECT_TRUE(log.Contains(u"TDatabaseDictionary context set: Live"));
  EXPECT_EQ(m->GetDict(u"LIVE"), live);
  EXPECT_EQ(m->IndexOfContext(u"live"), 0);
  // Creating the dictionary does not read its hosts. They appear only after Invalidate.
  EXPECT_EQ(live->GetHostCount(), 0);
  m->Invalidate(u"live");  // not fetched: the hosts come from the configuration
  EXPECT_FALSE(live->GetFetched());
  ASSERT_EQ(live->GetHostCount(), 1);
  EXPECT_EQ(live->GetHost(0)->GetEndpoint(), u"7");

  TDatabaseDictionary* next = New<TDatabaseDictionary>(u"live", u"");
  m->SetDict(u"live", next);
  EXPECT_EQ(m->GetDict(u"Live"), next);
  // The replaced dictionary stays reachable through its successor, and lookups in any case now
  // give the new one.
  EXPECT_EQ(next->GetOld(), live);
  // A context without a file gets an empty configuration.
  EXPECT_EQ(m->GetDict(u"other")->GetConfig(), u"");
}

TEST(SchemaDictionary, ParallelFirstUseCreatesEachContextOnce) {
  TOwned<TDatabaseDictionaryManager> m(New<TDatabaseDictionaryManager>());
  m->ConfigFolder = PathText(MakeTempDir("dpar")) + u"/";
  // With i % 4, the calls spread over four contexts, 64 for each, and every pass asks in both
  // lower and upper case. That makes first uses of one context likely to meet.
  constexpr Int64 kCalls = 256;
  std::vector<TDatabaseDictionary*> got(kCalls);
  ForX(0, kCalls, 1, 1, TForXProc([&](Int64 i) {
         // Each pass writes its own element of a vector sized beforehand, so the results need no
         // lock.
         got[static_cast<size_t>(i)] = m->GetDict(u"ctx" + U(std::to_string(i % 4)));
         m->GetDict(u"CTX" + U(std::to_string(i % 4)))->GetTableCount();
       }),
       {});
  for (Int64 i = 0; i < kCalls; ++i) EXPECT_EQ(got[static_cast<size_t>(i)], got[static_cast<size_t>(i % 4)]);
  for (int c = 0; c < 4; ++c) EXPECT_GE(m->IndexOfContext(u"ctx" + U(std::to_string(c))), 0);
  EXPECT_EQ(m->IndexOfContext(u"ctx4"), -1);
  // The loop above would also pass if all contexts shared one dictionary. Counting distinct
  // pointers rules that out.
  std::set<TDatabaseDictionary*> distinct(got.begin(), got.end());
  EXPECT_EQ(distinct.size(), 4u);
}

TEST(SchemaDictionary, ReportAndDataModelCode) {
  TOwned<TDatabaseDictionary> d(New<TDatabaseDictionary>());
  TTableDefinition* t = d->AddTable();
  t->SetName(u"SE__song");
  t->AddField()->SetName(u"se_rowid");
  // Thirteen fields take the generated numbers past 9, which shows the two-digit form: f3 becomes
  // _03_f3 and f12 becomes _12_f12. se_rowid takes no number.
  for (int i = 0; i < 13; ++i) {
    TFieldDefinition* f = t->AddField();
    f->SetName(u"f" + U(std::to_string(i)));
    // Codes 14 and 3 give the same type in different letter case, integer and Integer, so the text
    // shows which code a field had.
    f->SetFieldType(i == 3 ? 14 : 3);
  }
  auto link = [&](const char16_t* detail, const char16_t* join, bool publish) {
    TTableRelation* r = t->AddRelation(detail, join);
    r->SetJoinName(join);
    r->SetDetailField(u"songid");
    r->SetPublish(publish);
  };
  link(u"book", u"a=b", true);
  // This link is published and still produces nothing, although IsTemporary answers no for the
  // name tempo. Leaving out links therefore follows a different test from the one for temporary
  // tables.
  link(u"tempo", u"x", true);
  link(u"hidden", u"y", false);
  d->AddTable()->SetName(u"temp2");
  const std::string code = U8(d->GenerateDataModelCode(u"Model"));
  // Everything before the class body is compared as a whole, so a forward declaration for temp2
  // would show up here.
  EXPECT_EQ(code.substr(0, code.find("  TBL_song=class\n")),
            "unit Model;\ninterface\nuses variants, DB;\ntype\n  TBL_song=class;//forward\n");
  EXPECT_NE(code.find("    _03_f3:integer;\n"), std::string::npos);
  EXPECT_NE(code.find("    _04_f4:Integer;\n"), std::string::npos);
  // A link is named from the detail table, the join name with "=" spelled _eq_, and the detail
  // field. Because the searched text runs from the last field to the end of the unit, it also
  // shows that no other link was written.
  EXPECT_NE(
      code.find(
          "    _12_f12:Integer;\n    LinkTo_book_a_eq_b_songid: TBL_book;\n  end;\nimplementation\nend.\n"),
      std::string::npos);
  EXPECT_EQ(code.find("tempo"), std::string::npos);
  EXPECT_EQ(code.find("temp2"), std::string::npos);

  TOwned<TDatabaseDictionary> small(New<TDatabaseDictionary>());
  TTableDefinition* s = small->AddTable();
  s->SetName(u"a");
  s->AddField()->SetName(u"x");
  EXPECT_EQ(small->GetStructureReport(),
            u"DATABASE DICTIONARY "
            u"REPORT\n------------------------------\n[a]\n------------------------------\nx\n");

  struct TypeCase {
    Integer code;
    const char16_t* text;
  };
  // Code 40 gives an empty text and no error, while 16 falls to variant.
  const TypeCase types[] = {{0, u"variant"},   {1, u"varchar(255)"}, {3, u"Integer"}, {14, u"integer"},
                            {11, u"DateTime"}, {23, u"string"},      {25, u"int64"},  {38, u"widestring"},
                            {16, u"variant"},  {7, u"Currency"},     {40, u""}};
  for (const auto& c : types) EXPECT_EQ(U8(FieldTypeToString(c.code)), U8(c.text)) << c.code;
}

}  // namespace
}  // namespace zp::test
