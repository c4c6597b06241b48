/*
 * Keeps a description of a database in memory: tables with their fields, parts and relations, and
 * the hosts that serve them. A dictionary owns its tables and hosts, a table owns its fields,
 * parts and relations, and the getters hand out bare pointers that last only as long as their
 * owner. Tables are filled from SHOW CREATE TABLE text or from a row set's field definitions;
 * relations can then be guessed from shared id fields. Each object guards its data with its own
 * lock, and methods call one another while holding it, so the lock has to be re-entrant.
 */
#include "data/db/database_dictionary.h"

#include "data/rowset/field_types.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/objects/memory_routines.h"

namespace zp {

namespace {

// The result is a copy made while the guard is still held, so the caller's string is not touched
// by a later write. For a pointer field only the pointer is protected, not the object behind it.
template <class T, class V>
V Read(T* o, const V& v) {
  TReadLockGuard g(o);
  return v;
}

// The new value is built by the caller before the lock is taken and then moved in where possible,
// which keeps the locked time short.
template <class T, class V, class W>
void Write(T* o, V& field, W&& v) {
  TWriteLockGuard g(o);
  field = std::forward<W>(v);
}

// Lets names be compared however they are divided: "song_id" and "songid" become the same.
UnicodeString StripUnderscores(UnicodeStringView s) {
  UnicodeString r;
  for (const WideChar c : s)
    if (c != u'_') r += c;
  return r;
}

// The text between the next two backquotes of s (from `from`); rest receives what follows the second.
bool NextQuotedName(UnicodeStringView s, UnicodeString& name, UnicodeStringView& rest) {
  // When either quote is missing, name and rest stay as they were and false ends the callers'
  // loops.
  const size_t a = s.find(u'`');
  if (a == UnicodeStringView::npos) return false;
  const size_t b = s.find(u'`', a + 1);
  if (b == UnicodeStringView::npos) return false;
  name = UnicodeString(s.substr(a + 1, b - a - 1));
  rest = s.substr(b + 1);
  return true;
}

}  // namespace

// ---- small objects ----

UnicodeString TFieldDefinition::GetName() {
  return Read(this, FName);
}
void TFieldDefinition::SetName(UnicodeStringView name) {
  Write(this, FName, UnicodeString(name));
}
Integer TFieldDefinition::GetFieldType() {
  return Read(this, FFieldType);
}
void TFieldDefinition::SetFieldType(Integer ft) {
  Write(this, FFieldType, ft);
}
TTableDefinition* TFieldDefinition::GetTable() {
  return Read(this, FTable);
}
void TFieldDefinition::SetTable(TTableDefinition* table) {
  // Only a back reference: the table owns the field, not the other way round.
  Write(this, FTable, table);
}
LongInt TFieldDefinition::GetCheckSum() {
  GetChecksumForVariant();
}

Integer TTablePartInfo::GetHostID() {
  return Read(this, FHostID);
}
void TTablePartInfo::SetHostID(Integer id) {
  Write(this, FHostID, id);
}
UnicodeString TTablePartInfo::GetPlexField() {
  return Read(this, FPlexField);
}
void TTablePartInfo::SetPlexField(UnicodeStringView s) {
  Write(this, FPlexField, UnicodeString(s));
}
Int64 TTablePartInfo::GetPlexOffset() {
  return Read(this, FPlexOffset);
}
void TTablePartInfo::SetPlexOffset(Int64 v) {
  Write(this, FPlexOffset, v);
}
Int64 TTablePartInfo::GetPlexWindow() {
  return Read(this, FPlexWindow);
}
void TTablePartInfo::SetPlexWindow(Int64 v) {
  Write(this, FPlexWindow, v);
}
LongInt TTablePartInfo::GetCheckSum() {
  GetChecksumForVariant();
}

UnicodeString TTableRelation::GetJoinName() {
  return Read(this, FJoinName);
}
void TTableRelation::SetJoinName(UnicodeStringView s) {
  Write(this, FJoinName, UnicodeString(s));
}
UnicodeString TTableRelation::GetMasterField() {
  return Read(this, FMasterField);
}
void TTableRelation::SetMasterField(UnicodeStringView s) {
  Write(this, FMasterField, UnicodeString(s));
}
UnicodeString TTableRelation::GetDetailTable() {
  return Read(this, FDetailTable);
}
void TTableRelation::SetDetailTable(UnicodeStringView s) {
  Write(this, FDetailTable, UnicodeString(s));
}
UnicodeString TTableRelation::GetDetailField() {
  return Read(this, FDetailField);
}
void TTableRelation::SetDetailField(UnicodeStringView s) {
  Write(this, FDetailField, UnicodeString(s));
}
bool TTableRelation::GetPublish() {
  return Read(this, FPublish);
}
void TTableRelation::SetPublish(bool b) {
  Write(this, FPublish, b);
}
LongInt TTableRelation::GetCheckSum() {
  GetChecksumForVariant();
}

Integer TStorageEngineInfo::GetID() {
  return Read(this, FID);
}
void TStorageEngineInfo::SetID(Integer id) {
  Write(this, FID, id);
}
UnicodeString TStorageEngineInfo::GetSE() {
  return Read(this, FSE);
}
void TStorageEngineInfo::SetSE(UnicodeStringView s) {
  Write(this, FSE, UnicodeString(s));
}
UnicodeString TStorageEngineInfo::GetDB() {
  return Read(this, FDB);
}
void TStorageEngineInfo::SetDB(UnicodeStringView s) {
  Write(this, FDB, UnicodeString(s));
}
UnicodeString TStorageEngineInfo::GetEndpoint() {
  return Read(this, FEndpoint);
}
void TStorageEngineInfo::SetEndpoint(UnicodeStringView s) {
  Write(this, FEndpoint, UnicodeString(s));
}
double TStorageEngineInfo::GetSystemPower() {
  return Read(this, FSystemPower);
}
void TStorageEngineInfo::SetSystemPower(double d) {
  Write(this, FSystemPower, d);
}
UnicodeString TStorageEngineInfo::GetContext() {
  return Read(this, FContext);
}
void TStorageEngineInfo::SetContext(UnicodeStringView s) {
  Write(this, FContext, UnicodeString(s));
}
LongInt TStorageEngineInfo::GetCheckSum() {
  GetChecksumForVariant();
}

// ---- TTableDefinition ----

TTableDefinition::~TTableDefinition() {
  // Everything that was added is freed here, including objects handed in from outside, so callers
  // must not free them themselves.
  for (auto* f : FFields) f->Free();
  for (auto* p : FParts) p->Free();
  for (auto& r : FRelations) r.second->Free();
}

UnicodeString TTableDefinition::GetName() {
  return Read(this, FName);
}

void TTableDefinition::SetName(UnicodeStringView name) {
  // The prefix is recognised in any case and cut once: "se__song" is stored as "song". Look-ups do
  // not cut it, so they need the bare name.
  const bool se = name.size() >= 4 && UpperCase(name.substr(0, 4)) == u"SE__";
  Write(this, FName, UnicodeString(se ? name.substr(4) : name));
}

Integer TTableDefinition::GetPrimaryKeys() {
  return Read(this, FPrimaryKeys);
}
void TTableDefinition::SetPrimaryKeys(Integer n) {
  Write(this, FPrimaryKeys, n);
}
bool TTableDefinition::GetNative() {
  return Read(this, FNative);
}
void TTableDefinition::SetNative(bool b) {
  Write(this, FNative, b);
}
bool TTableDefinition::GetFullyPromoted() {
  return Read(this, FFullyPromoted);
}
void TTableDefinition::SetFullyPromoted(bool b) {
  Write(this, FFullyPromoted, b);
}

// Creates the field and appends it at once; the caller fills in name and type afterwards through
// the returned pointer, which stays the table's property.
TFieldDefinition* TTableDefinition::AddField() {
  TFieldDefinition* f = New<TFieldDefinition>(this);
  TWriteLockGuard g(this);
  FFields.push_back(f);
  return f;
}

void TTableDefinition::AddField(TFieldDefinition* field) {
  // The table takes the field over and frees it in its destructor, so a field may belong to one
  // table only.
  field->SetTable(this);
  TWriteLockGuard g(this);
  FFields.push_back(field);
}

NativeInt TTableDefinition::GetFieldCount() {
  TReadLockGuard g(this);
  return static_cast<NativeInt>(FFields.size());
}

TFieldDefinition* TTableDefinition::GetFields(NativeInt i) {
  TReadLockGuard g(this);
  if (i < 0 || i >= static_cast<NativeInt>(FFields.size()))
    throw EListError(u"List index out of bounds (" + IntToStr(i) + u")");
  return FFields[static_cast<size_t>(i)];
}

NativeInt TTableDefinition::GetUserFieldCount() {
  TReadLockGuard g(this);
  const NativeInt n = static_cast<NativeInt>(FFields.size());
  // In a table that is not native the first field is not counted as a user field: five fields give
  // 4. The max keeps an empty table at 0 instead of -1.
  return FNative ? n : std::max<NativeInt>(0, n - 1);
}

TFieldDefinition* TTableDefinition::GetUserFields(NativeInt i) {
  TReadLockGuard g(this);
  // Shifts the index past the first field of a table that is not native. GetFields checks the
  // range and takes the read lock a second time.
  return GetFields(FNative ? i : i + 1);
}

// The caller must hold the lock. The name sought is trimmed and case is ignored; the result counts
// from the start of the list, even when the search begins at a later field.
NativeInt TTableDefinition::IndexOfFieldUnlocked(UnicodeStringView name, NativeInt from) {
  const UnicodeString sought = LowerCase(Trim(name));
  for (NativeInt i = from; i < static_cast<NativeInt>(FFields.size()); ++i)
    if (LowerCase(FFields[static_cast<size_t>(i)]->GetName()) == sought) return i;
  return -1;
}

NativeInt TTableDefinition::IndexOfField(UnicodeStringView name) {
  TReadLockGuard g(this);
  return IndexOfFieldUnlocked(name, 0);
}

NativeInt TTableDefinition::IndexOfUserField(UnicodeStringView name) {
  TReadLockGuard g(this);
  const NativeInt first = FNative ? 0 : 1;
  const NativeInt i = IndexOfFieldUnlocked(name, first);
  // Turns the position into one that fits GetUserFields. In a table that is not native, with the
  // fields x, songid and name, "name" is at 2 and the answer is 1; "x" is not found.
  return i < 0 ? -1 : i - first;
}

TFieldDefinition* TTableDefinition::GetFieldByName(UnicodeStringView name) {
  TReadLockGuard g(this);
  const NativeInt i = IndexOfFieldUnlocked(name, 0);
  // Raises where IndexOfField would return -1, for callers that cannot go on without the field.
  if (i < 0) throw Exception(u"field " + UnicodeString(name) + u" could not be found in table " + FName);
  return FFields[static_cast<size_t>(i)];
}

UnicodeString TTableDefinition::AllFieldsSeparatedByComma() {
  // Held over the whole loop, so that the count and the fields read belong to the same state of
  // the list.
  TReadLockGuard g(this);
  UnicodeString s;
  for (NativeInt i = 0; i < GetUserFieldCount(); ++i) {
    if (i) s += u',';
    s += GetUserFields(i)->GetName();
  }
  return s;
}

UnicodeString TTableDefinition::KeysSeparatedByComma() {
  TReadLockGuard g(this);
  UnicodeString s;
  // Takes the keys by position: the first FPrimaryKeys user fields are taken to be the key, so the
  // key columns have to come first in the table. With 2 keys and the fields a, b, c the result is
  // "a,b". A count larger than the list stops at its end.
  for (NativeInt i = 0; i < FPrimaryKeys && i < GetUserFieldCount(); ++i) {
    if (i) s += u',';
    s += GetUserFields(i)->GetName();
  }
  return s;
}

TTablePartInfo* TTableDefinition::AddPart() {
  TTablePartInfo* p = New<TTablePartInfo>();
  TWriteLockGuard g(this);
  FParts.push_back(p);
  return p;
}

// Not a plain getter: a table without parts gets a blank one, so the result is at least 1.
NativeInt TTableDefinition::GetPartCount() {
  {
    TReadLockGuard g(this);
    if (!FParts.empty()) return static_cast<NativeInt>(FParts.size());
  }
  // The read lock is given up before the write lock is asked for, so two threads that both find no
  // part never wait for each other; the second finds the first one's blank part.
  TWriteLockGuard g(this);
  // Looked at again because another thread may have added a part between the two locks.
  if (FParts.empty()) FParts.push_back(New<TTablePartInfo>());
  return static_cast<NativeInt>(FParts.size());
}

TTablePartInfo* TTableDefinition::GetTablePartInfo(NativeInt i) {
  TReadLockGuard g(this);
  // Adds no blank part, so on a table that has none even index 0 raises until GetPartCount has
  // been called.
  if (i < 0 || i >= static_cast<NativeInt>(FParts.size()))
    throw EListError(u"List index out of bounds (" + IntToStr(i) + u")");
  return FParts[static_cast<size_t>(i)];
}

void TTableDefinition::AddRelation(TTableRelation* relation) {
  // The key is a lower-case copy of the join name at this moment. Renaming the relation later does
  // not change the key it is found by.
  const UnicodeString key = LowerCase(relation->GetJoinName());
  TWriteLockGuard g(this);
  // Duplicate keys are kept, and IndexOfRelation returns the first of them.
  FRelations.emplace_back(key, relation);
}

TTableRelation* TTableDefinition::AddRelation(UnicodeStringView detailTable, UnicodeStringView joinName) {
  TTableRelation* r = New<TTableRelation>();
  r->SetDetailTable(detailTable);
  // The join name has to be set before the relation is added, because the key is taken from it
  // then.
  r->SetJoinName(LowerCase(joinName));
  AddRelation(r);
  return r;
}

NativeInt TTableDefinition::RelationCount() {
  TReadLockGuard g(this);
  return static_cast<NativeInt>(FRelations.size());
}

TTableRelation* TTableDefinition::GetRelation(NativeInt i) {
  TReadLockGuard g(this);
  if (i < 0 || i >= static_cast<NativeInt>(FRelations.size()))
    throw EListError(u"List index out of bounds (" + IntToStr(i) + u")");
  return FRelations[static_cast<size_t>(i)].second;
}

NativeInt TTableDefinition::IndexOfRelation(UnicodeStringView name) {
  TReadLockGuard g(this);
  // Case is ignored, but unlike field names the text is not trimmed.
  const UnicodeString key = LowerCase(name);
  for (size_t i = 0; i < FRelations.size(); ++i)
    if (FRelations[i].first == key) return static_cast<NativeInt>(i);
  return -1;
}

TTableRelation* TTableDefinition::GetRelationByName(UnicodeStringView table, UnicodeStringView name) {
  // Seeks the key "table.name": "song" and "main" look for "song.main". Only a relation whose join
  // name was given in that full form is found.
  const UnicodeString full = UnicodeString(table) + u"." + UnicodeString(name);
  const NativeInt i = IndexOfRelation(full);
  if (i < 0)
    throw Exception(u"relation not found from table " + GetName() + u" to table " + UnicodeString(table) +
                    u" named: \"" + UnicodeString(name) + u"\" fullname: \"" + full + u"\"");
  return GetRelation(i);
}

bool TTableDefinition::IsTemporary() {
  const UnicodeString n = LowerCase(GetName());
  if (n == u"temp") return true;
  // A digit must follow at once: "temp1" and "temp20a" are temporary, "temperature" and "temp_a"
  // are not. The length test comes first because n[4] needs a fifth character.
  return n.size() > 4 && n.starts_with(u"temp") && n[4] >= u'0' && n[4] <= u'9';
}

void TTableDefinition::LoadFromShowCreateTable(UnicodeStringView text) {
  // Held from start to end, so that readers never meet a half-filled table; SetName and AddField
  // take it again inside.
  TWriteLockGuard g(this);
  UnicodeString name;
  UnicodeStringView rest;
  UnicodeStringView remainder = text;
  // The first quoted name is the table's, the following ones are columns. For "`song` (`songid`
  // bigint, `name` text, PRIMARY KEY (`songid`))" this gives the table song, the fields songid and
  // name, and one key.
  if (NextQuotedName(remainder, name, rest)) {
    SetName(name);
    remainder = rest;
  }
  while (NextQuotedName(remainder, name, rest)) {
    TFieldDefinition* f = AddField();
    f->SetName(name);
    const size_t comma = rest.find(u',');
    // The type is read from the text between the column's name and the next comma, or to the end
    // when there is none.
    f->SetFieldType(static_cast<Integer>(MySQLTypeToFieldType(rest.substr(0, comma))));
    // Without a further comma the remainder is empty: the loop ends, no bracket is found below and
    // the key count stays 0.
    remainder = comma == UnicodeStringView::npos ? UnicodeStringView() : rest.substr(comma + 1);
    while (!remainder.empty() && remainder.front() <= u' ') remainder.remove_prefix(1);
    // A plain KEY line ends the reading at once and leaves FPrimaryKeys as it was. The blanks were
    // removed above so that the keyword stands at the very start.
    if (remainder.starts_with(u"KEY")) return;
    if (remainder.starts_with(u"PRIMARY")) break;
  }
  FPrimaryKeys = 0;
  const size_t open = remainder.find(u'(');
  const size_t close = open == UnicodeStringView::npos ? open : remainder.find(u')', open + 1);
  if (close == UnicodeStringView::npos) return;
  // Only the number of names in the brackets is kept, not the names: "(`a`,`b`)" gives 2.
  // KeysSeparatedByComma relies on that number.
  UnicodeStringView keys = remainder.substr(open + 1, close - open - 1);
  Integer count = 0;
  while (NextQuotedName(keys, name, rest)) {
    ++count;
    keys = rest;
  }
  FPrimaryKeys = count;
}

void TTableDefinition::LoadFromBlankQuery(TSERowSet* rs) {
  // Takes over names and types alone and reads no rows. The fields are appended to those already
  // there; the table's name and key count are left to the caller.
  TWriteLockGuard g(this);
  for (NativeInt i = 0; i < rs->GetFieldCount(); ++i) {
    TFieldDefinition* f = AddField();
    f->SetName(rs->GetFieldDef(i)->Name);
    f->SetFieldType(static_cast<Integer>(rs->GetFieldDef(i)->FieldType));
  }
}

LongInt TTableDefinition::GetCheckSum() {
  GetChecksumForVariant();
}

// ---- TDatabaseDictionary ----

TDatabaseDictionary::TDatabaseDictionary(UnicodeStringView context, UnicodeStringView config)
    : FContext(context), FConfig(config) {}

TDatabaseDictionary::~TDatabaseDictionary() {
  // Tables and hosts are owned and freed directly, whereas the old dictionary may still be in use
  // by other threads.
  for (auto* t : FTables) t->Free();
  for (auto* h : FHosts) h->Free();
  // The dictionary this one replaced goes once nobody holds a lock on it any more.
  if (FOld) FOld->SetFreeWhenUnlocked(true);
}

TTableDefinition* TDatabaseDictionary::AddTable() {
  return AddTable(New<TTableDefinition>());
}

TTableDefinition* TDatabaseDictionary::AddTable(TTableDefinition* table) {
  TWriteLockGuard g(this);
  // From here on the dictionary owns the table; the pointer is returned for the caller to go on
  // filling it.
  FTables.push_back(table);
  return table;
}

TTableDefinition* TDatabaseDictionary::AddTableFromShowCreateTable(UnicodeStringView text) {
  // The table joins the dictionary before its text is read, so it has an owner even when the
  // reading raises.
  TTableDefinition* t = AddTable();
  t->LoadFromShowCreateTable(text);
  return t;
}

TTableDefinition* TDatabaseDictionary::AddTableFromBlankQuery(UnicodeStringView name, TSERowSet* rs) {
  TTableDefinition* t = AddTable();
  t->SetName(name);
  t->LoadFromBlankQuery(rs);
  return t;
}

NativeInt TDatabaseDictionary::GetTableCount() {
  TReadLockGuard g(this);
  return static_cast<NativeInt>(FTables.size());
}

TTableDefinition* TDatabaseDictionary::GetTableDefinition(NativeInt i) {
  TReadLockGuard g(this);
  if (i < 0 || i >= static_cast<NativeInt>(FTables.size()))
    throw EListError(u"List index out of bounds (" + IntToStr(i) + u")");
  return FTables[static_cast<size_t>(i)];
}

TTableDefinition* TDatabaseDictionary::GetTableDefinitionByName(UnicodeStringView name) {
  TReadLockGuard g(this);
  // Case is ignored and the first match wins. An unknown name gives nullptr, not an exception, so
  // callers have to test the result.
  const UnicodeString sought = LowerCase(name);
  for (auto* t : FTables)
    if (LowerCase(t->GetName()) == sought) return t;
  return nullptr;
}

TStorageEngineInfo* TDatabaseDictionary::AddHost() {
  return AddHost(New<TStorageEngineInfo>());
}

TStorageEngineInfo* TDatabaseDictionary::AddHost(TStorageEngineInfo* host) {
  TWriteLockGuard g(this);
  FHosts.push_back(host);
  return host;
}

NativeInt TDatabaseDictionary::GetHostCount() {
  TReadLockGuard g(this);
  return static_cast<NativeInt>(FHosts.size());
}

TStorageEngineInfo* TDatabaseDictionary::GetHost(NativeInt i) {
  TReadLockGuard g(this);
  if (i >= static_cast<NativeInt>(FHosts.size()) || i < 0)
    throw EClassException(u"Host index out of bounds: " + IntToStr(i));
  return FHosts[static_cast<size_t>(i)];
}

void TDatabaseDictionary::ClearHostsUnlocked() {
  // The list is emptied before the first host is freed, so FHosts never holds a pointer to a freed
  // host. The caller must hold the write lock, and pointers got from GetHost are invalid
  // afterwards.
  auto hosts = std::move(FHosts);
  FHosts.clear();
  for (auto* h : hosts) h->Free();
}

void TDatabaseDictionary::ClearHosts() {
  TWriteLockGuard g(this);
  ClearHostsUnlocked();
}

UnicodeString TDatabaseDictionary::GetContext() {
  return Read(this, FContext);
}

void TDatabaseDictionary::SetContext(UnicodeStringView context) {
  Write(this, FContext, UnicodeString(context));
  // Logged after Write has returned, so the lock taken there is not held while logging.
  Log(ClassName() + u" context set: " + UnicodeString(context));
}

UnicodeString TDatabaseDictionary::GetConfig() {
  return Read(this, FConfig);
}
bool TDatabaseDictionary::GetFetched() {
  return Read(this, FFetched);
}

void TDatabaseDictionary::SetFetched(bool b) {
  Write(this, FFetched, b);
  // Setting the flag to either value also fills an empty host list from the configuration. It runs
  // after the flag's lock is released.
  if (GetHostCount() == 0) LoadHostsFromConfig();
}

bool TDatabaseDictionary::GetLoaded() {
  return Read(this, FLoaded);
}
void TDatabaseDictionary::SetLoaded(bool b) {
  Write(this, FLoaded, b);
}
TDatabaseDictionary* TDatabaseDictionary::GetOld() {
  return Read(this, FOld);
}
void TDatabaseDictionary::SetOld(TDatabaseDictionary* old) {
  // Neither frees nor marks the dictionary stored before; only the destructor deals with the one
  // held at the end.
  Write(this, FOld, old);
}

void TDatabaseDictionary::AssumeNaturalRelations() {
  // Reading is enough here, as the dictionary's own lists do not change; the relations are added
  // under each table's own lock.
  TReadLockGuard g(this);
  for (auto* a : FTables) {
    const UnicodeString nameA = StripUnderscores(LowerCase(a->GetName()));
    for (NativeInt k = a->GetUserFieldCount() - 1; k >= 0; --k) {
      const UnicodeString field = a->GetUserFields(k)->GetName();
      const UnicodeString lower = LowerCase(field);
      if (lower.find(u"id") == UnicodeString::npos) continue;
      UnicodeString base = StripUnderscores(lower);
      // Drops the last two characters, meant for the "id": "artist_id" becomes "artistid" and then
      // "artist", to be compared with the table names.
      base.resize(base.size() >= 2 ? base.size() - 2 : 0);
      for (auto* b : FTables) {
        if (b == a || !b->HasField(field)) continue;
        const UnicodeString nameB = StripUnderscores(LowerCase(b->GetName()));
        const NativeInt inB = b->IndexOfUserField(field);
        // Published are a table's own id found at the same position in the other table, and
        // another table's id that stands earlier there than here. With song (songid, artistid) and
        // artist (artistid, name), artistid is at 1 in song and at 0 in artist: the relation from
        // song is published, the one back from artist is not.
        const bool own = base == nameA && inB == k;
        const bool foreign = base == nameB && inB < k;
        // The join name is empty, so these relations are reached by index and not through
        // GetRelationByName. Nothing looks for existing ones, so a second run adds them again.
        TTableRelation* r = a->AddRelation(b->GetName(), u"");
        r->SetMasterField(field);
        r->SetDetailField(field);
        r->SetDetailTable(b->GetName());
        r->SetPublish(own || foreign);
      }
    }
  }
}

void TDatabaseDictionary::CalcCheckSum() {
  const LongInt sum = GetCheckSum();
  Write(this, FCheckSum, sum);
}

LongInt TDatabaseDictionary::GetCheckSum() {
  TReadLockGuard g(this);
  // Zero stands for "no sum stored"; any other value is returned without going through the tables
  // and hosts.
  if (FCheckSum != 0) return FCheckSum;
  LongInt sum = 0;
  for (auto* t : FTables) sum += t->GetCheckSum();
  for (auto* h : FHosts) sum += h->GetCheckSum();
  return sum;
}

}  // namespace zp
