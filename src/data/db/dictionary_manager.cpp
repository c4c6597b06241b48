/*
 * Fills schema dictionaries from a live server's answers and from INI text, renders them as a text
 * report or as Pascal class declarations, and keeps them by context in managers. Loading adds
 * tables first, then the relations and promotion flag of each, and ends with either inferred
 * relations or a fresh host list. A manager creates a dictionary the first time its context is
 * asked for and later hands out the same one until it is replaced. Loaders and manager methods
 * call other locking methods while they hold their own write lock, so the lock must let its holder
 * enter again.
 */
#include "data/db/dictionary_manager.h"

#include "data/rowset/sql_literals.h"
#include "data/sql/sql_text.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/ini_file.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/encoding.h"
#include "foundation/streams/text_files.h"

namespace zp {

// The three managers are null until DatabaseDictionary_Start has run and null again after
// DatabaseDictionary_Finalize.
TDatabaseDictionaryManager* DMan_Client = nullptr;
TDatabaseDictionaryManager* DMan_Coord = nullptr;
TDatabaseDictionaryManager* DMan_SE = nullptr;

namespace {

// Parses the whole text anew on every call and returns def when the key is not found.
UnicodeString ReadIni(UnicodeStringView config, UnicodeStringView section, UnicodeStringView key,
                      const UnicodeString& def) {
  TOwned<THivecoreIniFile> ini(New<THivecoreIniFile>());
  ini->SetFileContents(config);
  return ini->ReadString(section, key, def);
}

// The result starts as null, so a callback that hands back nothing yields an empty owner, which
// callers must test before use. A row set that does come back is freed with the owner.
TOwned<TSERowSet> Ask(const TCompatibleQueryCallback& query, const UnicodeString& sql) {
  TSERowSet* res = nullptr;
  query(sql, res);
  return TOwned<TSERowSet>(res);
}

}  // namespace

// ---- hosts from the configuration ----

void TStorageEngineInfo::LoadConfig(UnicodeStringView config, UnicodeStringView section) {
  UnicodeString host = ReadIni(config, section, u"Host", u"!undefined");
  SetSE(host);
  UnicodeString from(section);
  // Once the fallback is taken, Endpoint and Context come from "engine" as well. With no Host in
  // "engine3", for example, an Endpoint given there is ignored.
  if (host == u"!undefined") {
    from = u"engine";
    host = ReadIni(config, from, u"Host", u"!undefined");
    SetSE(host);
    if (host == u"!undefined") throw Exception(u"undefined host when loading storage engine config");
  }
  SetEndpoint(ReadIni(config, from, u"Endpoint", u"!undefined"));
  // The context is written as hex digits in the INI text and stored decoded.
  SetContext(HextoString(ReadIni(config, from, u"Context", u"")));
}

void TDatabaseDictionary::LoadHostsFromConfigUnlocked() {
  ClearHostsUnlocked();
  // Sections are read from "engine0" upwards until the first one without a Host: with engine0,
  // engine1 and engine3 present, two hosts are loaded. This test also means LoadConfig does not
  // need its fallback section here.
  for (Integer n = 0;; ++n) {
    const UnicodeString section = u"engine" + IntToStr(n);
    if (ReadIni(FConfig, section, u"Host", u"!undefined") == u"!undefined") break;
    AddHost()->LoadConfig(FConfig, section);
  }
  FLoaded = true;
}

void TDatabaseDictionary::LoadHostsFromConfig() {
  TWriteLockGuard g(this);
  LoadHostsFromConfigUnlocked();
}

// ---- loading from the schema database ----

void TDatabaseDictionary::LoadFromDatabase(bool allTables, const TCompatibleQueryCallback& query) {
  // The write lock is held through all the queries, so other threads wait for the whole load
  // before they can read this dictionary.
  TWriteLockGuard g(this);
  TOwned<TSERowSet> tables = Ask(query, u"show tables");
  for (Int64 y = 0; tables && y < tables->GetRowCount(); ++y) {
    const UnicodeString raw = VarToStr(tables->GetValues(0, y));
    // "SE__Orders" and "se__orders" both count as storage-engine tables. Others are loaded only
    // with allTables, and are then marked native.
    const bool se = raw.size() >= 4 && UpperCase(raw.substr(0, 4)) == u"SE__";
    if (!allTables && !se) continue;
    // Names come from the server's own list; they still go in as an identifier and literals.
    TOwned<TSERowSet> create = Ask(query, u"show create table " + QuoteIdentifier(raw));
    // This is raised outside the try block below, so a missing create statement ends the whole
    // load, while a failed relation or promotion query costs only that table's extras.
    if (!create) throw ECritical(u"no answer to show create table for " + raw);
    TTableDefinition* t = AddTableFromShowCreateTable(VarToStr(create->GetValues(1, 0)));
    if (!se) t->SetNative(true);
    try {
      // The stored name has lost its prefix, so "SE__Orders" is looked up as "Orders" in
      // SE_RELATION and SE_TABLE.
      const UnicodeString name = t->GetName();
      TOwned<TSERowSet> rel =
          Ask(query, u"select * from SE_RELATION where MASTER_TABLE=" + gvs(Variant(name)));
      for (Int64 r = 0; rel && r < rel->GetRowCount(); ++r) {
        const UnicodeString joinName = rel->GetValuesByFieldName_Str(u"JOIN_NAME", r);
        TTableRelation* relation =
            t->AddRelation(rel->GetValuesByFieldName_Str(u"DETAIL_TABLE", r), joinName);
        relation->SetMasterTable(rel->GetValuesByFieldName_Str(u"MASTER_TABLE", r));
        relation->SetMasterField(rel->GetValuesByFieldName_Str(u"MASTER_FIELD", r));
        relation->SetDetailField(rel->GetValuesByFieldName_Str(u"DETAIL_FIELD", r));
        relation->SetJoinName(joinName);
        relation->SetDetailTable(rel->GetValuesByFieldName_Str(u"DETAIL_TABLE", r));
        relation->SetPublish(rel->GetValuesByFieldName_Int(u"PUBLISHED", r) == 1);
      }
      TOwned<TSERowSet> promoted = Ask(query, u"select * from SE_TABLE where name=" + gvs(Variant(name)));
      if (promoted && promoted->GetRowCount() > 0)
        t->SetFullyPromoted(promoted->GetValuesByFieldName_Bool(u"FullyPromoted", 0));
    } catch (const Exception&) {
      // A table without relation rows or a promotion flag keeps what was read so far.
    }
  }
  // A load of all tables stops here and leaves the host list as it was.
  if (allTables) {
    AssumeNaturalRelations();
    return;
  }
  TOwned<TSERowSet> hosts = Ask(query, u"select * from se_host");
  ClearHostsUnlocked();
  for (Int64 y = 0; hosts && y < hosts->GetRowCount(); ++y) {
    TStorageEngineInfo* h = AddHost();
    h->SetID(static_cast<Integer>(hosts->GetValues(0, y).AsInt64()));
    h->SetSE(VarToStr(hosts->GetValues(2, y)));
    h->SetDB(VarToStr(hosts->GetValues(3, y)));
    h->SetEndpoint(VarToStr(hosts->GetValues(4, y)));
    h->SetSystemPower(hosts->GetValues(5, y).AsDouble());
    h->SetContext(HextoString(VarToStr(hosts->GetValues(6, y))));
    // This runs last and overwrites SE, Endpoint and Context with the configured values; the ID,
    // DB and system power from the row remain. Host 2 reads "engine2", then "engine", and the load
    // raises if neither names a host.
    h->LoadConfig(FConfig, u"engine" + IntToStr(h->GetID()));
  }
}

// ---- reports ----

UnicodeString TDatabaseDictionary::GetStructureReport() {
  TReadLockGuard g(this);
  UnicodeString s = u"DATABASE DICTIONARY REPORT\n";
  const UnicodeString rule(30, u'-');
  // An exception does not lose the report: its message is appended to the text gathered so far.
  try {
    for (auto* t : FTables) {
      s += rule + u"\n[" + t->GetName() + u"]\n" + rule + u"\n";
      for (NativeInt i = 0; i < t->GetFieldCount(); ++i) s += t->GetFields(i)->GetName() + u"\n";
    }
  } catch (const Exception& e) {
    s += e.Message() + u"\n";
  }
  return s;
}

UnicodeString TDatabaseDictionary::GenerateDataModelCode(UnicodeStringView sUnitName) {
  TReadLockGuard g(this);
  UnicodeString s = u"unit " + UnicodeString(sUnitName) + u";\ninterface\nuses variants, DB;\ntype\n";
  // Forward declarations come first because a LinkTo_ member may name a class that is declared
  // further down.
  for (auto* t : FTables)
    if (!t->IsTemporary()) s += u"  TBL_" + t->GetName() + u"=class;//forward\n";
  for (auto* t : FTables) {
    if (t->IsTemporary()) continue;
    s += u"  TBL_" + t->GetName() + u"=class\n  public\n";
    for (NativeInt j = 0; j < t->GetUserFieldCount(); ++j) {
      TFieldDefinition* f = t->GetUserFields(j);
      // Positions are padded to two digits: user field 3 called "name" with type 24 becomes
      // "_03_name:widestring;".
      const UnicodeString digits = j < 10 ? u"0" + IntToStr(j) : IntToStr(j);
      s += u"    _" + digits + u"_" + f->GetName() + u":" + FieldTypeToString(f->GetFieldType()) + u";\n";
    }
    for (NativeInt r = 0; r < t->RelationCount(); ++r) {
      TTableRelation* rel = t->GetRelation(r);
      const UnicodeString detail = rel->GetDetailTable();
      if (!rel->GetPublish() || LowerCase(detail.substr(0, 4)) == u"temp") continue;
      // An equals sign cannot stand in a Pascal identifier, so it is spelled out. Detail table
      // "Orders", join name "id=custid" and detail field "custid" give
      // "LinkTo_Orders_id_eq_custid_custid: TBL_Orders;".
      s += u"    LinkTo_" + detail + u"_" + ReplaceText(rel->GetJoinName(), u"=", u"_eq_", false) + u"_" +
           rel->GetDetailField() + u": TBL_" + detail + u";\n";
    }
    s += u"  end;\n";
  }
  return s + u"implementation\nend.\n";
}

UnicodeString FieldTypeToString(Integer fieldType) {
  switch (fieldType) {
    case 1:
      return u"varchar(255)";
    case 2:
      return u"Smallint";
    case 3:
      return u"Integer";
    case 4:
      return u"Word";
    case 5:
      return u"Boolean";
    case 6:
      return u"Float";
    case 7:
      return u"Currency";
    case 8:
      return u"BCD";
    case 9:
    case 10:
    case 11:
      return u"DateTime";
    case 14:
      return u"integer";
    case 23:
      return u"string";
    case 24:
    case 38:
    case 39:
      return u"widestring";
    case 25:
      return u"int64";
    default:
      // Codes from 0 to 39 without a case of their own give "variant", such as 12; a code outside
      // that range, such as 40, gives an empty string.
      return fieldType >= 0 && fieldType <= 39 ? u"variant" : u"";
  }
}

// ---- the manager ----

TDatabaseDictionaryManager::~TDatabaseDictionaryManager() {
  for (auto& [context, dict] : FDicts) dict->Free();
}

// Takes no lock itself, so the caller must hold the manager's. Keys are stored in lower case,
// which makes "Main" and "MAIN" the same context; -1 means not found.
NativeInt TDatabaseDictionaryManager::IndexOfContext(UnicodeStringView context) const {
  const UnicodeString key = LowerCase(context);
  for (size_t i = 0; i < FDicts.size(); ++i)
    if (FDicts[i].first == key) return static_cast<NativeInt>(i);
  return -1;
}

TDatabaseDictionary* TDatabaseDictionaryManager::GetDict(UnicodeStringView context) {
  {
    TReadLockGuard g(this);
    const NativeInt i = IndexOfContext(context);
    if (i >= 0) return FDicts[static_cast<size_t>(i)].second;
  }
  // The read lock is given up first; a thread that created the context meanwhile is found again below.
  TWriteLockGuard g(this);
  const NativeInt i = IndexOfContext(context);
  if (i >= 0) return FDicts[static_cast<size_t>(i)].second;
  const UnicodeString folder = ConfigFolder.empty() ? DLLPath() : ConfigFolder;
  // No separator is added, so the folder must already end with one. The file name keeps the
  // caller's spelling of the context, although the key is lower-cased.
  const UnicodeString config = LoadStringFromFile(folder + UnicodeString(context) + u".ini");
  TDatabaseDictionary* d = New<TDatabaseDictionary>(context, config);
  d->SetContext(context);
  FDicts.emplace_back(LowerCase(context), d);
  return d;
}

void TDatabaseDictionaryManager::SetDict(UnicodeStringView context, TDatabaseDictionary* dictionary) {
  TWriteLockGuard g(this);
  // The checksum is computed before the dictionary is published, so whoever fetches it from the
  // manager finds it ready.
  dictionary->CalcCheckSum();
  // For an unknown context this creates a dictionary, so even the first one set has a predecessor
  // to link to.
  TDatabaseDictionary* current = GetDict(context);
  if (current == dictionary) return;
  // The replaced dictionary is linked to its successor and not freed here, as callers may still
  // hold the pointer GetDict gave them.
  dictionary->SetOld(current);
  const NativeInt i = IndexOfContext(context);
  if (i >= 0)
    FDicts[static_cast<size_t>(i)].second = dictionary;
  else
    FDicts.emplace_back(LowerCase(context), dictionary);
}

// Only clears the fetched flag: the dictionary stays registered and pointers to it stay valid. An
// unknown context is ignored, and none is created for it.
void TDatabaseDictionaryManager::Invalidate(UnicodeStringView context) {
  TWriteLockGuard g(this);
  const NativeInt i = IndexOfContext(context);
  if (i >= 0) FDicts[static_cast<size_t>(i)].second->SetFetched(false);
}

namespace {

void DatabaseDictionary_Start() {
  DMan_Client = New<TDatabaseDictionaryManager>();
  DMan_Coord = New<TDatabaseDictionaryManager>();
  DMan_SE = New<TDatabaseDictionaryManager>();
}

void DatabaseDictionary_Finalize() {
  // Frees in the reverse order of creation. The null test and the reset make it harmless to run
  // without a start or twice.
  for (auto** m : {&DMan_SE, &DMan_Coord, &DMan_Client}) {
    if (*m) (*m)->Free();
    *m = nullptr;
  }
}

}  // namespace

// Only registers the two procedures; no manager is created by this call itself.
void RegisterUnit_DatabaseDictionary() {
  Init().RegisterProcs(u"DatabaseDictionary", &DatabaseDictionary_Start, &DatabaseDictionary_Finalize, u"");
}

}  // namespace zp
