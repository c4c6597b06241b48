// Wire forms of tables and their schema: the row set (query results), its field type code, arrays of row
// sets, a data set (an in-memory table walked with a cursor; the row set serves as that table here), and
// the schema dictionary with its table definitions, field definitions, storage-engine hosts and table
// relations. Packet and stream forms as in packet_helpers.h.
//
// A row set read in the stream form is handed back before its rows have arrived: a background command
// reads them through the sender/receiver (which the row set keeps alive until it is done), and a reader
// that asks for a row not yet received waits for it.
//
// Row markers: a row set travels as its header, then false before every row and true after the last
// one. The data-set form uses the same markers.
#pragma once

#include <vector>

#include "data/rowset/row_set.h"
#include "foundation/objects/shared_object.h"
#include "net/rpc/packet_helpers.h"

namespace zp {

// The schema records as they travel: their own small classes, apart from the data layer's schema
// dictionary of the same names (data/db/database_dictionary.h), which a program may link beside them.
namespace wire {

class TTableDefinition;

class TFieldDefinition : public TBetterObject {
  ZP_CLASS(TFieldDefinition, TBetterObject)
 public:
  explicit TFieldDefinition(TTableDefinition* table = nullptr) : Table(table) {}
  TTableDefinition* Table;
  const UnicodeString& GetName() const { return FName; }
  void SetName(const UnicodeString& v) { FName = v; }
  Int64 GetFieldType() const { return FFieldType; }
  void SetFieldType(Int64 v) { FFieldType = v; }

 private:
  UnicodeString FName;
  Int64 FFieldType = 0;
};

class TTableRelation : public TBetterObject {
  ZP_CLASS(TTableRelation, TBetterObject)
 public:
  UnicodeString JoinName, MasterTable, DetailTable, MasterField, DetailField;
  bool Publish = false;
  const UnicodeString& GetJoinName() const { return JoinName; }
  void SetJoinName(const UnicodeString& v) { JoinName = v; }
  const UnicodeString& GetMasterTable() const { return MasterTable; }
  void SetMasterTable(const UnicodeString& v) { MasterTable = v; }
  const UnicodeString& GetDetailTable() const { return DetailTable; }
  void SetDetailTable(const UnicodeString& v) { DetailTable = v; }
  const UnicodeString& GetMasterField() const { return MasterField; }
  void SetMasterField(const UnicodeString& v) { MasterField = v; }
  const UnicodeString& GetDetailField() const { return DetailField; }
  void SetDetailField(const UnicodeString& v) { DetailField = v; }
  bool GetPublish() const { return Publish; }
  void SetPublish(bool v) { Publish = v; }
};

class TTableDefinition : public TSharedObject {
  ZP_CLASS(TTableDefinition, TSharedObject)
 public:
  ~TTableDefinition() override;
  UnicodeString GetName();
  // A name beginning with "SE__" (any letter case) is also kept without that prefix (GetShortName).
  void SetName(const UnicodeString& name);
  UnicodeString GetShortName();
  NativeInt GetFieldCount() const { return static_cast<NativeInt>(FFields.size()); }
  TFieldDefinition* GetFields(NativeInt i) const { return FFields.at(static_cast<size_t>(i)); }
  // Takes the field over.
  void AddField(TFieldDefinition* field);
  NativeInt RelationCount() const { return static_cast<NativeInt>(FRelations.size()); }
  TTableRelation* GetRelation(NativeInt i) const { return FRelations.at(static_cast<size_t>(i)); }
  void AddRelation(TTableRelation* relation);

 private:
  UnicodeString FName, FShortName;
  std::vector<TFieldDefinition*> FFields;
  std::vector<TTableRelation*> FRelations;
};

class TStorageEngineInfo : public TBetterObject {
  ZP_CLASS(TStorageEngineInfo, TBetterObject)
 public:
  LongInt ID = 0;
  UnicodeString SE, DB, EndPoint;
  Double SystemPower = 0;
  UnicodeString Context;
  LongInt GetID() const { return ID; }
  void SetID(LongInt v) { ID = v; }
  const UnicodeString& GetSE() const { return SE; }
  void SetSE(const UnicodeString& v) { SE = v; }
  const UnicodeString& GetDB() const { return DB; }
  void SetDB(const UnicodeString& v) { DB = v; }
  const UnicodeString& GetEndPoint() const { return EndPoint; }
  void SetEndPoint(const UnicodeString& v) { EndPoint = v; }
  Double GetSystemPower() const { return SystemPower; }
  void SetSystemPower(Double v) { SystemPower = v; }
  const UnicodeString& GEtContext() const { return Context; }
  void SetContext(const UnicodeString& v) { Context = v; }
};

// The schema dictionary: hosts and tables (owned), the host configuration text it was made from, and
// whether it was fetched from a server.
class TDatabaseDictionary : public TSharedObject {
  ZP_CLASS(TDatabaseDictionary, TSharedObject)
 public:
  TDatabaseDictionary(const UnicodeString& context, const UnicodeString& configuration);
  ~TDatabaseDictionary() override;
  UnicodeString GetContext() const override { return FContext; }
  UnicodeString ConfigurationText;
  NativeInt GetHostCount() const { return static_cast<NativeInt>(FHosts.size()); }
  TStorageEngineInfo* GetHost(NativeInt i) const { return FHosts.at(static_cast<size_t>(i)); }
  void AddHost(TStorageEngineInfo* host);
  NativeInt GetTableCount() const { return static_cast<NativeInt>(FTables.size()); }
  TTableDefinition* GetTableDefinition(NativeInt i) const { return FTables.at(static_cast<size_t>(i)); }
  void AddTable(TTableDefinition* table);
  bool GetFetched() const { return FFetched; }
  void SetFetched(bool v) { FFetched = v; }

 private:
  UnicodeString FContext;
  std::vector<TStorageEngineInfo*> FHosts;
  std::vector<TTableDefinition*> FTables;
  bool FFetched = false;
};

}  // namespace wire

// ---- row sets ----

// The writers take the row set over and free it after writing, also when writing fails.
void WriteTSERowSetToPacket(TKVNXPacketAbstract* p, TSERowSet* v);
void GetTSERowSetFromPacket(TKVNXPacketAbstract* p, TSERowSet*& v);
void WriteTSERowSetToPacketStream(const IPacketStream& h, TSERowSet* v);
// Returns once the header is read; the rows arrive in the background.
void GetTSERowSetFromPacketStream(const IPacketStream& h, TSERowSet*& v);

void WriteTFieldTypeToPacket(TKVNXPacketAbstract* p, TFieldType v);
void GetTFieldTypeFromPacket(TKVNXPacketAbstract* p, TFieldType& v);
void WriteTFieldTypeToPacketStream(const IPacketStream& h, TFieldType v);
void GetTFieldTypeFromPacketStream(const IPacketStream& h, TFieldType& v);

// The count, then each row set in the row-set form; the writers only read the row sets.
void WriteTSERowSetArrayToPacket(TKVNXPacketAbstract* p, const TSERowSetArray& v);
void GetTSERowSetArrayFromPacket(TKVNXPacketAbstract* p, TSERowSetArray& v);
void WriteTSERowSetArrayToPacketStream(const IPacketStream& h, const TSERowSetArray& v);
void GetTSERowSetArrayFromPacketStream(const IPacketStream& h, TSERowSetArray& v);

// The data set: moves its cursor; nullptr travels as an empty table.
void WriteTCustomSQLDatasetToPacket(TKVNXPacketAbstract* p, TSERowSet* ds);
void GetTCustomSQLDatasetFromPacket(TKVNXPacketAbstract* p, TSERowSet*& ds);
void WriteTCustomSQLDatasetToPacketStream(const IPacketStream& h, TSERowSet* ds);
void GetTCustomSQLDatasetFromPacketStream(const IPacketStream& h, TSERowSet*& ds);

// ---- schema records ----
void WriteTDatabaseDictionaryToPacket(TKVNXPacketAbstract* p, wire::TDatabaseDictionary* v);
void GetTDatabaseDictionaryFromPacket(TKVNXPacketAbstract* p, wire::TDatabaseDictionary*& v);
void WriteTDatabaseDictionaryToPacketStream(const IPacketStream& h, wire::TDatabaseDictionary* v);
void GetTDatabaseDictionaryFromPacketStream(const IPacketStream& h, wire::TDatabaseDictionary*& v);
void WriteTTableDefinitionToPacket(TKVNXPacketAbstract* p, wire::TTableDefinition* v);
void GetTTableDefinitionFromPacket(TKVNXPacketAbstract* p, wire::TTableDefinition*& v);
void WriteTTableDefinitionToPacketStream(const IPacketStream& h, wire::TTableDefinition* v);
void GetTTableDefinitionFromPacketStream(const IPacketStream& h, wire::TTableDefinition*& v);
void WriteTFieldDefinitionToPacket(TKVNXPacketAbstract* p, const wire::TFieldDefinition* v);
void GetTFieldDefinitionFromPacket(TKVNXPacketAbstract* p, wire::TFieldDefinition*& v);
void WriteTFieldDefinitionToPacketStream(const IPacketStream& h, const wire::TFieldDefinition* v);
void GetTFieldDefinitionFromPacketStream(const IPacketStream& h, wire::TFieldDefinition*& v);
void WriteTStorageEngineInfoToPacket(TKVNXPacketAbstract* p, const wire::TStorageEngineInfo* v);
void GetTStorageEngineInfoFromPacket(TKVNXPacketAbstract* p, wire::TStorageEngineInfo*& v);
void WriteTStorageEngineInfoToPacketStream(const IPacketStream& h, const wire::TStorageEngineInfo* v);
void GetTStorageEngineInfoFromPacketStream(const IPacketStream& h, wire::TStorageEngineInfo*& v);
void WriteTTableRelationToPacket(TKVNXPacketAbstract* p, const wire::TTableRelation* v);
void GetTTableRelationFromPacket(TKVNXPacketAbstract* p, wire::TTableRelation*& v);
void WriteTTableRelationToPacketStream(const IPacketStream& h, const wire::TTableRelation* v);
void GetTTableRelationFromPacketStream(const IPacketStream& h, wire::TTableRelation*& v);

// "[name]" per field and "\r\n", then per row "[value]" per field (a null as empty) and "\r\n".
UnicodeString RowsetToString(TSERowSet* ds);
// The same; walks the data set's cursor to its end.
UnicodeString DatasetToString(TSERowSet* ds);

}  // namespace zp
