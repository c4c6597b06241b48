// The schema dictionary of one storage-engine database: its tables with their fields, primary keys, parts
// and relations, and the hosts that serve it. Every object has its own queued reader/writer lock: getters
// take the read lock, setters and adders the write lock. A table's or host's lock may be taken while the
// dictionary's is held, never the other way round.
#pragma once

#include <functional>
#include <vector>

#include "data/rowset/row_set.h"
#include "foundation/objects/interfaces.h"
#include "foundation/objects/lock_queue.h"
#include "foundation/strings/string_list.h"

namespace zp {

// Objects that fold their values into a checksum.
class ICheckSum : public virtual IUnknown {
 public:
  static constexpr TGUID IID{0x4C1E7A02, 0x93D5, 0x4B8E, {0xA1, 0x6F, 0x2D, 0x70, 0x5B, 0x19, 0xE4, 0x33}};
  virtual LongInt GetCheckSum() = 0;
};

class TTableDefinition;
class TDatabaseDictionary;

class TFieldDefinition : public TInterfacedLockQueuedObject, public ICheckSum {
  ZP_CLASS(TFieldDefinition, TInterfacedLockQueuedObject)
 public:
  explicit TFieldDefinition(TTableDefinition* table = nullptr) : FTable(table) {}
  UnicodeString GetName();
  void SetName(UnicodeStringView name);
  Integer GetFieldType();
  void SetFieldType(Integer ft);
  // Always empty.
  UnicodeString GetDBType() { return u""; }
  TTableDefinition* GetTable();
  void SetTable(TTableDefinition* table);
  LongInt GetCheckSum() override;

 private:
  UnicodeString FName;
  Integer FFieldType = 0;
  TTableDefinition* FTable = nullptr;
};

class TTablePartInfo : public TInterfacedLockQueuedObject, public ICheckSum {
  ZP_CLASS(TTablePartInfo, TInterfacedLockQueuedObject)
 public:
  Integer GetHostID();
  void SetHostID(Integer id);
  UnicodeString GetPlexField();
  void SetPlexField(UnicodeStringView s);
  Int64 GetPlexOffset();
  void SetPlexOffset(Int64 v);
  Int64 GetPlexWindow();
  void SetPlexWindow(Int64 v);
  // A part names no table: the getter returns none and the setter stores nothing.
  TTableDefinition* GetTable() { return nullptr; }
  void SetTable(TTableDefinition*) {}
  LongInt GetCheckSum() override;

 private:
  Integer FHostID = 0;
  UnicodeString FPlexField;
  Int64 FPlexOffset = 0;
  Int64 FPlexWindow = 0;
};

class TTableRelation : public TInterfacedLockQueuedObject, public ICheckSum {
  ZP_CLASS(TTableRelation, TInterfacedLockQueuedObject)
 public:
  UnicodeString GetJoinName();
  void SetJoinName(UnicodeStringView s);
  // The master table is not stored: it always reads empty.
  UnicodeString GetMasterTable() { return u""; }
  void SetMasterTable(UnicodeStringView) {}
  UnicodeString GetMasterField();
  void SetMasterField(UnicodeStringView s);
  UnicodeString GetDetailTable();
  void SetDetailTable(UnicodeStringView s);
  UnicodeString GetDetailField();
  void SetDetailField(UnicodeStringView s);
  bool GetPublish();
  void SetPublish(bool b);
  LongInt GetCheckSum() override;

 private:
  UnicodeString FJoinName, FMasterField, FDetailTable, FDetailField;
  bool FPublish = false;
};

class TStorageEngineInfo : public TInterfacedLockQueuedObject, public ICheckSum {
  ZP_CLASS(TStorageEngineInfo, TInterfacedLockQueuedObject)
 public:
  Integer GetID();
  void SetID(Integer id);
  UnicodeString GetSE();
  void SetSE(UnicodeStringView s);
  UnicodeString GetDB();
  void SetDB(UnicodeStringView s);
  UnicodeString GetEndpoint();
  void SetEndpoint(UnicodeStringView s);
  double GetSystemPower();
  void SetSystemPower(double d);
  UnicodeString GetContext();
  void SetContext(UnicodeStringView s);
  // Fills the host from a section of an INI text; a section without "Host" falls back to the section
  // "engine"; without a host there either it raises "undefined host when loading storage engine config".
  void LoadConfig(UnicodeStringView config, UnicodeStringView section);
  LongInt GetCheckSum() override;

 private:
  Integer FID = 0;
  UnicodeString FSE, FDB, FEndpoint, FContext;
  double FSystemPower = 0;
};

class TTableDefinition : public TInterfacedLockQueuedObject, public ICheckSum {
  ZP_CLASS(TTableDefinition, TInterfacedLockQueuedObject)
 public:
  ~TTableDefinition() override;

  UnicodeString GetName();
  // Stores the name without a leading "SE__" (any case).
  void SetName(UnicodeStringView name);
  Integer GetPrimaryKeys();
  void SetPrimaryKeys(Integer n);
  bool GetNative();
  void SetNative(bool b);
  bool GetFullyPromoted();
  void SetFullyPromoted(bool b);

  TFieldDefinition* AddField();
  void AddField(TFieldDefinition* field);
  NativeInt GetFieldCount();
  TFieldDefinition* GetFields(NativeInt i);
  // A storage-engine table's first field is its own; its user fields are the others.
  NativeInt GetUserFieldCount();
  TFieldDefinition* GetUserFields(NativeInt i);
  NativeInt IndexOfField(UnicodeStringView name);
  NativeInt IndexOfUserField(UnicodeStringView name);
  bool HasField(UnicodeStringView name) { return IndexOfField(name) >= 0; }
  TFieldDefinition* GetFieldByName(UnicodeStringView name);
  UnicodeString AllFieldsSeparatedByComma();
  UnicodeString KeysSeparatedByComma();

  TTablePartInfo* AddPart();
  // Adds a blank part first when the table has none.
  NativeInt GetPartCount();
  TTablePartInfo* GetTablePartInfo(NativeInt i);
  bool Multiplexed() { return GetPartCount() > 1; }

  void AddRelation(TTableRelation* relation);
  TTableRelation* AddRelation(UnicodeStringView detailTable, UnicodeStringView joinName);
  NativeInt RelationCount();
  TTableRelation* GetRelation(NativeInt i);
  NativeInt IndexOfRelation(UnicodeStringView name);
  TTableRelation* GetRelationByName(UnicodeStringView table, UnicodeStringView name);

  // "temp", or "temp" followed by a digit (any case).
  bool IsTemporary();
  // Reads the name, the columns and the primary key of a MySQL create statement.
  void LoadFromShowCreateTable(UnicodeStringView text);
  void LoadFromBlankQuery(TSERowSet* rs);
  LongInt GetCheckSum() override;

 private:
  NativeInt IndexOfFieldUnlocked(UnicodeStringView name, NativeInt from);
  UnicodeString FName;
  std::vector<TFieldDefinition*> FFields;
  Integer FPrimaryKeys = 0;
  std::vector<TTablePartInfo*> FParts;
  // Keys: join names lower-cased; objects: the relations (owned).
  std::vector<std::pair<UnicodeString, TTableRelation*>> FRelations;
  bool FNative = false;
  bool FFullyPromoted = false;
};

// A query function: runs the SQL text and hands back a new row set with the answer.
using TCompatibleQueryCallback = std::function<void(const UnicodeString& sQuery, TSERowSet*& res)>;

class TDatabaseDictionary : public TInterfacedLockQueuedObject, public ICheckSum {
  ZP_CLASS(TDatabaseDictionary, TInterfacedLockQueuedObject)
 public:
  TDatabaseDictionary(UnicodeStringView context = u"", UnicodeStringView config = u"");
  ~TDatabaseDictionary() override;

  TTableDefinition* AddTable();
  TTableDefinition* AddTable(TTableDefinition* table);
  TTableDefinition* AddTableFromShowCreateTable(UnicodeStringView text);
  TTableDefinition* AddTableFromBlankQuery(UnicodeStringView name, TSERowSet* rs);
  NativeInt GetTableCount();
  TTableDefinition* GetTableDefinition(NativeInt i);
  TTableDefinition* GetTableDefinitionByName(UnicodeStringView name);

  TStorageEngineInfo* AddHost();
  TStorageEngineInfo* AddHost(TStorageEngineInfo* host);
  NativeInt GetHostCount();
  TStorageEngineInfo* GetHost(NativeInt i);
  void ClearHosts();

  UnicodeString GetContext();
  // Stores the context and logs it.
  void SetContext(UnicodeStringView context);
  UnicodeString GetConfig();
  bool GetFetched();
  // Stores the flag; a dictionary without hosts then reads them from its configuration.
  void SetFetched(bool b);
  bool GetLoaded();
  void SetLoaded(bool b);
  TDatabaseDictionary* GetOld();
  void SetOld(TDatabaseDictionary* old);

  // Links every table to the other tables that share an "id" field with it.
  void AssumeNaturalRelations();
  void CalcCheckSum();
  LongInt GetCheckSum() override;

  // Schema loading and reports (dictionary_manager.cpp).
  void LoadFromDatabase(bool allTables, const TCompatibleQueryCallback& query);
  void LoadHostsFromConfig();
  UnicodeString GetStructureReport();
  UnicodeString GenerateDataModelCode(UnicodeStringView sUnitName);

 private:
  void ClearHostsUnlocked();
  void LoadHostsFromConfigUnlocked();
  std::vector<TTableDefinition*> FTables;
  std::vector<TStorageEngineInfo*> FHosts;
  TDatabaseDictionary* FOld = nullptr;
  bool FFetched = false;
  bool FLoaded = false;
  UnicodeString FContext;
  UnicodeString FConfig;
  LongInt FCheckSum = 0;
};

// Read and write guards of a queued lock.
class TReadLockGuard {
 public:
  explicit TReadLockGuard(TLockQueuedObject* o) : FObj(o) { FObj->LockRead(); }
  ~TReadLockGuard() { FObj->UnlockRead(); }
  TReadLockGuard(const TReadLockGuard&) = delete;
  TReadLockGuard& operator=(const TReadLockGuard&) = delete;

 private:
  TLockQueuedObject* FObj;
};

class TWriteLockGuard {
 public:
  explicit TWriteLockGuard(TLockQueuedObject* o) : FObj(o) { FObj->LockWrite(); }
  ~TWriteLockGuard() { FObj->UnlockWrite(); }
  TWriteLockGuard(const TWriteLockGuard&) = delete;
  TWriteLockGuard& operator=(const TWriteLockGuard&) = delete;

 private:
  TLockQueuedObject* FObj;
};

}  // namespace zp
