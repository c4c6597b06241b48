// Wire forms of the file service's records (file information, listings, checksums, file-transfer blocks,
// remote file lists, warehouse search results) and of the light-show service's remote data. Packet and
// stream forms as in packet_helpers.h.
#pragma once

#include <vector>

#include "foundation/files/directory.h"
#include "foundation/files/file_information.h"
#include "net/rpc/packet_helpers.h"

namespace zp {

using IFileTransferReference = IPtr<IHolder<TFileTransferReferenceObj>>;

// The result of the light-show service's remote-data call.
struct TRemoteData {
  static constexpr int NowPlayingUnits = 255;
  static constexpr int NowPlayingBytes = NowPlayingUnits * 2;
  // Value 1: the active deck's remaining time to its out point; values 2 to 5 and the flag are carried.
  Single Values[5] = {0, 0, 0, 0, 0};
  bool Flag = false;
  char16_t NowPlaying[NowPlayingUnits] = {};
  // At most 254 code units, so at least one zero unit ends the text.
  void SetNowPlaying(UnicodeStringView text);
  // At most 510 bytes, rounded down to whole code units.
  void SetNowPlaying(const void* block, Int64 length);
  UnicodeString GetNowPlaying() const;
};

// One entry of a remote file list; its date is kept in UTC.
struct TRemoteFileRec {
  UnicodeString Text1;
  LongInt Value32 = 0;
  TDateTime DateUTC = 0;
  UnicodeString Text2;
  Int64 Value64 = 0;
  // Local time in and out.
  TDateTime GetDate() const;
  void SetDate(TDateTime local);
};
using TRemoteFileArray = std::vector<TRemoteFileRec>;

// The answer of a file-warehouse search.
struct TWHFileSearchResult {
  bool Found = false;
  Int64 FileID = 0;
  Int64 SecondID = 0;
  UnicodeString Text1, Text2;
  Int64 Size = 0;
  UnicodeString Text3;
  void Init() { *this = TWHFileSearchResult(); }
};

void WriteTFileInformationToPacket(TKVNXPacketAbstract* p, const TFileInformation* v);
void GetTFileInformationFromPacket(TKVNXPacketAbstract* p, TFileInformation*& v);
void WriteTFileInformationToPacketStream(const IPacketStream& h, const TFileInformation* v);
void GetTFileInformationFromPacketStream(const IPacketStream& h, TFileInformation*& v);
void WriteTDirectoryToPacket(TKVNXPacketAbstract* p, TDirectory* v);
void GetTDirectoryFromPacket(TKVNXPacketAbstract* p, TDirectory*& v);
void WriteTDirectoryToPacketStream(const IPacketStream& h, TDirectory* v);
void GetTDirectoryFromPacketStream(const IPacketStream& h, TDirectory*& v);
void WriteTAdvancedFileChecksumToPacket(TKVNXPacketAbstract* p, const TAdvancedFileChecksum& v);
void GetTAdvancedFileChecksumFromPacket(TKVNXPacketAbstract* p, TAdvancedFileChecksum& v);
void WriteTAdvancedFileChecksumToPacketStream(const IPacketStream& h, const TAdvancedFileChecksum& v);
void GetTAdvancedFileChecksumFromPacketStream(const IPacketStream& h, TAdvancedFileChecksum& v);
void WriteTFileTransferReferenceToPacket(TKVNXPacketAbstract* p, const IFileTransferReference& v);
void GetTFileTransferReferenceFromPacket(TKVNXPacketAbstract* p, IFileTransferReference& v);
void WriteTFileTransferReferenceToPacketStream(const IPacketStream& h, const IFileTransferReference& v);
void GetTFileTransferReferenceFromPacketStream(const IPacketStream& h, IFileTransferReference& v);
void WriteTRemoteDataToPacket(TKVNXPacketAbstract* p, const TRemoteData& v);
void GetTRemoteDataFromPacket(TKVNXPacketAbstract* p, TRemoteData& v);
void WriteTRemoteDataToPacketStream(const IPacketStream& h, const TRemoteData& v);
void GetTRemoteDataFromPacketStream(const IPacketStream& h, TRemoteData& v);
void WriteTRemoteFileRecToPacket(TKVNXPacketAbstract* p, const TRemoteFileRec& v);
void GetTRemoteFileRecFromPacket(TKVNXPacketAbstract* p, TRemoteFileRec& v);
void WriteTRemoteFileRecToPacketStream(const IPacketStream& h, const TRemoteFileRec& v);
void GetTRemoteFileRecFromPacketStream(const IPacketStream& h, TRemoteFileRec& v);
void WriteTRemoteFileArrayToPacket(TKVNXPacketAbstract* p, const TRemoteFileArray& v);
void GetTRemoteFileArrayFromPacket(TKVNXPacketAbstract* p, TRemoteFileArray& v);
void WriteTRemoteFileArrayToPacketStream(const IPacketStream& h, const TRemoteFileArray& v);
void GetTRemoteFileArrayFromPacketStream(const IPacketStream& h, TRemoteFileArray& v);
void WriteTWHFileSearchResultToPacket(TKVNXPacketAbstract* p, const TWHFileSearchResult& v);
void GetTWHFileSearchResultFromPacket(TKVNXPacketAbstract* p, TWHFileSearchResult& v);
void WriteTWHFileSearchResultToPacketStream(const IPacketStream& h, const TWHFileSearchResult& v);
void GetTWHFileSearchResultFromPacketStream(const IPacketStream& h, TWHFileSearchResult& v);

}  // namespace zp
