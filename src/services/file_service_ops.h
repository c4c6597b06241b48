// The operations of the file service "FileService" as one table, shared by the client
// (file_service_client.h) and by servers of the service: each row names the operation, its function id,
// its result type and three parameter lists with their argument lists:
//
//   X(Op, Id, R, (all parameters), (all arguments), (sent parameters), (sent arguments),
//     (answered parameters), (answered arguments))
//
// "Sent" are the inputs and in-out parameters in declaration order (what Op_Async takes), "answered"
// the in-out and output parameters (what Op_Response takes); the answer carries the result first, then
// the answered values. F(Op, Id, R, (parameters), (arguments)) is a row whose parameters are all inputs.
// The rows stand in declaration order, which is not the order of the ids.
//
// This header also holds the typed wire forms of every parameter and result type (Put / Get, packet and
// stream forms), so that the client and a server read and write each type the same way.
#pragma once

#include <tuple>
#include <type_traits>

#include "net/rpc/file_helpers.h"
#include "net/rpc/packet_helpers.h"

namespace zp {

// clang-format off
#define ZP_FILESERVICE_OPERATIONS(F, X)                                                                     \
  F(PutFileDEPRECATED, 0x6000, bool, (const IFileTransferReference& ftr), (ftr))                           \
  X(GetFileDEPRECATED, 0x6001, bool, (IFileTransferReference& ftr), (ftr),                                 \
    (const IFileTransferReference& ftr), (ftr), (IFileTransferReference& ftr), (ftr))                      \
  X(OpenFile, 0x6002, bool, (const UnicodeString& sFile, IFileTransferReference& ftr, LongInt iMode),      \
    (sFile, ftr, iMode), (const UnicodeString& sFile, LongInt iMode), (sFile, iMode),                      \
    (IFileTransferReference& ftr), (ftr))                                                                  \
  F(CloseFile, 0x6003, bool, (const IFileTransferReference& ftr), (ftr))                                   \
  F(Dir, 0x6004, TDirectory*, (const UnicodeString& sPath), (sPath))                                       \
  F(GetUpgradePath, 0x6005, UnicodeString, (const UnicodeString& sProgramName), (sProgramName))            \
  F(GetUpgradeScript, 0x6006, UnicodeString,                                                               \
    (const UnicodeString& sProgramName, LongInt iFromVersion, LongInt iToVersion),                         \
    (sProgramName, iFromVersion, iToVersion))                                                              \
  F(GetUpgradeVersion, 0x6007, LongInt, (const UnicodeString& sProgramName, bool bFlag),                   \
    (sProgramName, bFlag))                                                                                 \
  F(GetFileChecksum, 0x6008, TAdvancedFileChecksum, (const UnicodeString& sFile), (sFile))                 \
  F(BuildHueFile, 0x6009, bool, (const UnicodeString& sFileName, Double rLength), (sFileName, rLength))    \
  F(DeleteFile, 0x6010, bool, (const UnicodeString& sFile), (sFile))                                       \
  F(Execute, 0x6011, bool,                                                                                 \
    (const UnicodeString& sPath, const UnicodeString& sProgram, const UnicodeString& sParams),             \
    (sPath, sProgram, sParams))                                                                            \
  F(BuildHueFileFromStream, 0x6012, TStream*,                                                              \
    (TStream* Media, const UnicodeString& sFileName, Double rLength), (Media, sFileName, rLength))         \
  F(EchoStream, 0x6013, TStream*, (TStream* Data), (Data))                                                 \
  F(AppendTextFile, 0x6014, bool, (const UnicodeString& sFile, const UnicodeString& sText),                \
    (sFile, sText))                                                                                        \
  F(GetFileSize, 0x6015, Int64, (const UnicodeString& sFile), (sFile))                                     \
  F(ExecuteAndCapture, 0x6016, UnicodeString,                                                              \
    (const UnicodeString& sPath, const UnicodeString& sProgram, const UnicodeString& sParams),             \
    (sPath, sProgram, sParams))                                                                            \
  F(GetFileListDEPRECATED, 0x6017, TRemoteFileArray,                                                       \
    (const UnicodeString& sText1, const UnicodeString& sText2, LongInt iValue1, LongInt iValue2),          \
    (sText1, sText2, iValue1, iValue2))                                                                    \
  F(StartExeCommand, 0x6018, Int64,                                                                        \
    (const UnicodeString& sPath, const UnicodeString& sProgram, const UnicodeString& sParams,              \
     Single rValue1, Single rValue2),                                                                      \
    (sPath, sProgram, sParams, rValue1, rValue2))                                                          \
  X(GetCommandStatus, 0x6019, bool,                                                                        \
    (Int64 handle, UnicodeString& sStatus, Int64& iValue1, Int64& iValue2, bool& bFlag),                   \
    (handle, sStatus, iValue1, iValue2, bFlag), (Int64 handle), (handle),                                  \
    (UnicodeString& sStatus, Int64& iValue1, Int64& iValue2, bool& bFlag),                                 \
    (sStatus, iValue1, iValue2, bFlag))                                                                    \
  F(EndCommand, 0x6020, bool, (Int64 handle), (handle))                                                    \
  F(GetCPUCount, 0x6021, Int64, (), ())                                                                    \
  X(GetCommandResourceConsumption, 0x6022, bool,                                                           \
    (Single& rValue1, Single& rValue2, Single& rValue3, Single& rValue4),                                  \
    (rValue1, rValue2, rValue3, rValue4), (), (),                                                          \
    (Single& rValue1, Single& rValue2, Single& rValue3, Single& rValue4),                                  \
    (rValue1, rValue2, rValue3, rValue4))                                                                  \
  F(EndExeCommand, 0x6023, UnicodeString, (Int64 handle), (handle))                                        \
  X(GetEXECommandStatus, 0x6024, bool,                                                                     \
    (Int64 handle, UnicodeString& sStatus, bool& bFlag, UnicodeString& sText),                             \
    (handle, sStatus, bFlag, sText), (Int64 handle), (handle),                                             \
    (UnicodeString& sStatus, bool& bFlag, UnicodeString& sText), (sStatus, bFlag, sText))                  \
  F(StartExeCommandEx, 0x6025, Int64,                                                                      \
    (const UnicodeString& sPath, const UnicodeString& sProgram, const UnicodeString& sParams,              \
     Single rValue1, Single rValue2, const UnicodeString& sExtra),                                         \
    (sPath, sProgram, sParams, rValue1, rValue2, sExtra))                                                  \
  X(GetCommandResourceConsumptionEx, 0x6026, bool,                                                         \
    (Single& rValue1, Single& rValue2, Single& rValue3, Single& rValue4, Single& rValue5,                  \
     Single& rValue6, UnicodeString& sText),                                                               \
    (rValue1, rValue2, rValue3, rValue4, rValue5, rValue6, sText), (), (),                                 \
    (Single& rValue1, Single& rValue2, Single& rValue3, Single& rValue4, Single& rValue5,                  \
     Single& rValue6, UnicodeString& sText),                                                               \
    (rValue1, rValue2, rValue3, rValue4, rValue5, rValue6, sText))                                         \
  F(GetGPUList, 0x6027, UnicodeString, (), ())                                                             \
  F(GetGPUCount, 0x6028, LongInt, (), ())                                                                  \
  F(StartExeCommandExFFMPEG, 0x6029, Int64,                                                                \
    (const UnicodeString& sPath, const UnicodeString& sProgram, const UnicodeString& sParams,              \
     const UnicodeString& sExtra, Single rValue1, Single rValue2, Single rValue3),                         \
    (sPath, sProgram, sParams, sExtra, rValue1, rValue2, rValue3))                                         \
  F(FileExists, 0x6030, bool, (const UnicodeString& sFile), (sFile))                                       \
  F(PathExists, 0x6031, bool, (const UnicodeString& sPath), (sPath))                                       \
  F(Sign, 0x6032, bool, (const UnicodeString& sText1, const UnicodeString& sText2), (sText1, sText2))      \
  F(ReadyForEncoding, 0x6033, bool, (), ())                                                                \
  F(PutFile, 0x6100, bool, (const IFileTransferReference& ftr), (ftr))                                     \
  F(GetAIModels, 0x6201, UnicodeString, (), ())                                                            \
  F(AIComplete, 0x6202, UnicodeString,                                                                     \
    (const UnicodeString& Model, const UnicodeString& IncomingContext, LongInt Priority),                  \
    (Model, IncomingContext, Priority))                                                                    \
  X(GetFile, 0x6101, bool, (IFileTransferReference& ftr), (ftr), (const IFileTransferReference& ftr),      \
    (ftr), (IFileTransferReference& ftr), (ftr))                                                           \
  F(GetFileList, 0x6117, TRemoteFileArray,                                                                 \
    (const UnicodeString& sText1, const UnicodeString& sText2, LongInt iValue1, LongInt iValue2),          \
    (sText1, sText2, iValue1, iValue2))                                                                    \
  F(RemasterAudio, 0x6200, TStream*,                                                                       \
    (const UnicodeString& sText1, TStream* Audio, const UnicodeString& sText2,                             \
     const UnicodeString& sText3),                                                                         \
    (sText1, Audio, sText2, sText3))                                                                       \
  X(CreateBucket, 0x6300, bool, (const UnicodeString& sFile, IFileTransferReference& ftr), (sFile, ftr),   \
    (const UnicodeString& sFile), (sFile), (IFileTransferReference& ftr), (ftr))                           \
  X(OpenBucket, 0x6301, bool,                                                                              \
    (const UnicodeString& sFile, IFileTransferReference& ftr, const UnicodeString& sVersion),              \
    (sFile, ftr, sVersion), (const UnicodeString& sFile, const UnicodeString& sVersion),                   \
    (sFile, sVersion), (IFileTransferReference& ftr), (ftr))                                               \
  F(ListBucket, 0x6302, UnicodeString, (const UnicodeString& sFile), (sFile))                              \
  F(PruneBucket, 0x6303, UnicodeString, (const UnicodeString& sFile, LongInt versionsToKeep),              \
    (sFile, versionsToKeep))                                                                               \
  F(ListBuckets, 0x6304, UnicodeString, (const UnicodeString& sFileSpec), (sFileSpec))                     \
  F(GetBucketChecksum, 0x6305, TAdvancedFileChecksum,                                                      \
    (const UnicodeString& sFile, const UnicodeString& sVersion), (sFile, sVersion))                        \
  F(WHSetSession, 0x6400, bool, (Int64 sessionid), (sessionid))                                            \
  F(WHListLibraries, 0x6401, UnicodeString, (), ())                                                        \
  F(WHCreateLibrary, 0x6402, Int64, (const UnicodeString& name, const UnicodeString& options),             \
    (name, options))                                                                                       \
  F(WHDeleteLibrary, 0x6403, bool, (Int64 whid), (whid))                                                   \
  F(WHListFiles, 0x6404, UnicodeString, (Int64 whid, const UnicodeString& filter), (whid, filter))         \
  X(WHPutFileStart, 0x6405, bool,                                                                          \
    (Int64 sessionid, Int64 whid, const UnicodeString& filename, Int64 filesize,                           \
     IFileTransferReference& ftr),                                                                         \
    (sessionid, whid, filename, filesize, ftr),                                                            \
    (Int64 sessionid, Int64 whid, const UnicodeString& filename, Int64 filesize),                          \
    (sessionid, whid, filename, filesize), (IFileTransferReference& ftr), (ftr))                           \
  F(WHPutFileChunk, 0x6406, bool,                                                                          \
    (const IFileTransferReference& ftr, Int64 offset, const IFileTransferReference& chunk),                \
    (ftr, offset, chunk))                                                                                  \
  F(WHPutFileEnd, 0x6407, bool, (const IFileTransferReference& ftr, const UnicodeString& checksum),        \
    (ftr, checksum))                                                                                       \
  F(WHGetFileInfo, 0x6408, UnicodeString, (Int64 fileid), (fileid))                                        \
  F(WHGetFileChunk, 0x6409, TStream*, (Int64 fileid, Int64 offset, Int64 count), (fileid, offset, count))  \
  F(WHDeleteFile, 0x6410, bool, (Int64 fileid), (fileid))                                                  \
  F(WHShareLibrary, 0x6411, bool, (Int64 whid, Int64 userid, bool canread, bool canwrite),                 \
    (whid, userid, canread, canwrite))                                                                     \
  F(WHRevokeShare, 0x6412, bool, (Int64 whid, Int64 userid), (whid, userid))                               \
  F(WHGetFileStatus, 0x6413, UnicodeString, (Int64 fileid), (fileid))                                      \
  F(WHSetFileStatus, 0x6414, bool, (Int64 fileid, const UnicodeString& status), (fileid, status))          \
  F(WHTriggerKaraokeProcess, 0x6415, bool, (Int64 id), (id))                                               \
  F(WHAddStore, 0x6416, Int64, (const UnicodeString& basepath, const UnicodeString& name, Int64 priority), \
    (basepath, name, priority))                                                                            \
  F(WHListStores, 0x6417, UnicodeString, (), ())                                                           \
  F(WHGetLibraryInfo, 0x6418, UnicodeString, (Int64 whid), (whid))                                         \
  F(WHUpdateLibrary, 0x6419, bool, (Int64 whid, const UnicodeString& name, const UnicodeString& options),  \
    (whid, name, options))                                                                                 \
  F(WHMarkKaraokeReady, 0x6420, bool, (const UnicodeString& key), (key))                                   \
  F(WHFindByChecksum, 0x6421, TWHFileSearchResult, (const UnicodeString& checksum), (checksum))            \
  F(WHPutParamsText, 0x6422, bool, (const UnicodeString& filename, const UnicodeString& text),             \
    (filename, text))                                                                                      \
  F(MoveFile, 0x6500, bool, (const UnicodeString& sFrom, const UnicodeString& sTo), (sFrom, sTo))          \
  F(MoveFolderContents, 0x6501, bool,                                                                      \
    (const UnicodeString& sFromFolder, const UnicodeString& sToFolder, bool bFlag),                        \
    (sFromFolder, sToFolder, bFlag))                                                                       \
  F(BroadcastTextToInboxes, 0x6502, bool,                                                                  \
    (const UnicodeString& sText1, const UnicodeString& sText2, const UnicodeString& sText3),               \
    (sText1, sText2, sText3))                                                                              \
  F(GetAllIdentities, 0x6503, UnicodeString, (), ())
// clang-format on

// The parameter types of one list: TFsParams<void (list)>::Values is a tuple of their value types.
template <class F>
struct TFsParams;
template <class... A>
struct TFsParams<void(A...)> {
  using Values = std::tuple<std::decay_t<A>...>;
  static constexpr int Count = sizeof...(A);
  // True when a file-transfer reference is among the parameters.
  static constexpr bool HasReference = (std::is_same_v<std::decay_t<A>, IFileTransferReference> || ...);
};

// One row of the table, for tests and for listings.
struct TFileServiceOperation {
  const char16_t* Name;
  LongInt Id;
  int Sent;
  int Answered;
};

#define ZP_FS_TABLE_F(Op, Id, R, P, A) {u"" #Op, Id, TFsParams<void P>::Count, 0},
#define ZP_FS_TABLE_X(Op, Id, R, P, A, S, SA, O, OA) \
  {u"" #Op, Id, TFsParams<void S>::Count, TFsParams<void O>::Count},
inline constexpr TFileServiceOperation FileServiceOperations[] = {
    ZP_FILESERVICE_OPERATIONS(ZP_FS_TABLE_F, ZP_FS_TABLE_X)};
#undef ZP_FS_TABLE_F
#undef ZP_FS_TABLE_X

inline constexpr LongInt FileServiceOpenFileId = 0x6002;

// Typed wire forms. Put writes a value, Get reads one; the packet forms work on a request or answer
// packet, the stream forms on a sender/receiver. A stream written with Put is freed by the writer.
namespace fs_wire {

#define ZP_FS_WIRE(Type, In, Out, Name)            \
  inline void Put(TKVNXPacketAbstract* p, In v) {  \
    Write##Name##ToPacket(p, v);                   \
  }                                                \
  inline void Put(const IPacketStream& h, In v) {  \
    Write##Name##ToPacketStream(h, v);             \
  }                                                \
  inline void Get(TKVNXPacketAbstract* p, Out v) { \
    Get##Name##FromPacket(p, v);                   \
  }                                                \
  inline void Get(const IPacketStream& h, Out v) { \
    Get##Name##FromPacketStream(h, v);             \
  }
ZP_FS_WIRE(UnicodeString, const UnicodeString&, UnicodeString&, String)
ZP_FS_WIRE(LongInt, LongInt, LongInt&, Integer)
ZP_FS_WIRE(Int64, Int64, Int64&, Int64)
ZP_FS_WIRE(bool, bool, bool&, Boolean)
ZP_FS_WIRE(Double, Double, Double&, Real)
ZP_FS_WIRE(Single, Single, Single&, Single)
ZP_FS_WIRE(TStream, TStream*, TStream*&, TStream)
ZP_FS_WIRE(TDirectory, TDirectory*, TDirectory*&, TDirectory)
ZP_FS_WIRE(TAdvancedFileChecksum, const TAdvancedFileChecksum&, TAdvancedFileChecksum&, TAdvancedFileChecksum)
ZP_FS_WIRE(TRemoteFileArray, const TRemoteFileArray&, TRemoteFileArray&, TRemoteFileArray)
ZP_FS_WIRE(TWHFileSearchResult, const TWHFileSearchResult&, TWHFileSearchResult&, TWHFileSearchResult)
ZP_FS_WIRE(IFileTransferReference, const IFileTransferReference&, IFileTransferReference&,
           TFileTransferReference)
#undef ZP_FS_WIRE

}  // namespace fs_wire

}  // namespace zp
