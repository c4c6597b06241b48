// Feeds arbitrary element runs to every packet-form reader of the packet helpers, as if a peer had sent
// them as a call's parameters or results: each reader starts on a fresh packet holding the bytes after a
// valid header. Every failure must be one of our exceptions; nothing may crash, leak or allocate beyond
// what the packet itself can describe (counts and lengths are checked before anything is sized).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "foundation/base/exceptions.h"
#include "net/kvnx/kvnx_packet.h"
#include "net/rpc/file_helpers.h"
#include "net/rpc/packet_helpers.h"
#include "net/rpc/rowset_helpers.h"

namespace {

using namespace zp;

using TReader = std::function<void(TKVNXPacketAbstract*)>;

template <class T>
TReader Value(void (*get)(TKVNXPacketAbstract*, T&)) {
  return [get](TKVNXPacketAbstract* p) {
    T v{};
    get(p, v);
  };
}

template <class T>
TReader Owned(void (*get)(TKVNXPacketAbstract*, T*&)) {
  return [get](TKVNXPacketAbstract* p) {
    T* v = nullptr;
    get(p, v);
    FreeObject(v);
  };
}

const TReader kReaders[] = {
    Value<bool>(&GetBooleanFromPacket),
    Value<LongInt>(&GetIntegerFromPacket),
    Value<Int64>(&GetInt64FromPacket),
    Value<Single>(&GetSingleFromPacket),
    Value<Double>(&GetDoubleFromPacket),
    Value<TDateTime>(&GetTDateTimeFromPacket),
    Value<UnicodeString>(&GetStringFromPacket),
    Value<TStringArray>(&GetTStringArrayFromPacket),
    Owned<TStringList>(&GetTStringListFromPacket),
    Owned<TStream>(&GetTStreamFromPacket),
    Value<TDynByteArray>(&GetTDynByteArrayFromPacket),
    Value<TDynInt64Array>(&GetTDynInt64ArrayFromPacket),
    Owned<TSERowSet>(&GetTSERowSetFromPacket),
    Value<TFieldType>(&GetTFieldTypeFromPacket),
    [](TKVNXPacketAbstract* p) {
      TSERowSetArray v;
      GetTSERowSetArrayFromPacket(p, v);
      FreeArrayOfRowsets(v);
    },
    Owned<TSERowSet>(&GetTCustomSQLDatasetFromPacket),
    Owned<wire::TDatabaseDictionary>(&GetTDatabaseDictionaryFromPacket),
    Owned<wire::TTableDefinition>(&GetTTableDefinitionFromPacket),
    Owned<wire::TFieldDefinition>(&GetTFieldDefinitionFromPacket),
    Owned<wire::TStorageEngineInfo>(&GetTStorageEngineInfoFromPacket),
    Owned<wire::TTableRelation>(&GetTTableRelationFromPacket),
    [](TKVNXPacketAbstract* p) {
      TFileInformation* v = nullptr;
      GetTFileInformationFromPacket(p, v);
      delete v;
    },
    Owned<TDirectory>(&GetTDirectoryFromPacket),
    Value<TAdvancedFileChecksum>(&GetTAdvancedFileChecksumFromPacket),
    Value<IFileTransferReference>(&GetTFileTransferReferenceFromPacket),
    Value<TRemoteData>(&GetTRemoteDataFromPacket),
    Value<TRemoteFileRec>(&GetTRemoteFileRecFromPacket),
    Value<TRemoteFileArray>(&GetTRemoteFileArrayFromPacket),
    Value<TWHFileSearchResult>(&GetTWHFileSearchResultFromPacket),
};

TOwned<TKVNXPacket> PacketAround(const uint8_t* data, size_t size) {
  const uint32_t n = static_cast<uint32_t>(18 + size);
  auto* block = static_cast<Byte*>(std::malloc(n));
  const uint32_t marker = 0x119B92A8;
  std::memset(block, 0, 18);
  std::memcpy(block, &marker, 4);
  std::memcpy(block + 4, &n, 4);
  std::memcpy(block + 8, &n, 4);
  block[13] = 1;
  if (size > 0) std::memcpy(block + 18, data, size);
  TOwned<TKVNXPacket> p(New<TKVNXPacket>());
  p->AssignBuffer(block, n);
  p->SetIsResponse(true);
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  for (const TReader& read : kReaders) {
    TOwned<TKVNXPacket> p = PacketAround(data, size);
    try {
      read(p.get());
    } catch (const Exception&) {
    }
  }
  return 0;
}
