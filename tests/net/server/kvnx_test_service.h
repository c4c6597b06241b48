// A small KVNX service for the server tests, with a data module that counts what is done to it, and a
// server on 127.0.0.1 (system-chosen port) around a processor class.
#pragma once

#include <atomic>

#include "net/server/kvnx_data_module.h"
#include "net/server/kvnx_services.h"
#include "net/server/kvnx_socket_server.h"
#include "support/test_env.h"

namespace zp::test {

inline std::atomic<Int64> gRollbacks{0};
inline std::atomic<Int64> gNextServiceSerial{0};

class TCountingDataModule : public TAbstractKVNXDataModule {
  ZP_CLASS(TCountingDataModule, TAbstractKVNXDataModule)
 public:
  void ResetForPool() override {}
  void BeginTransactionOn(TSQLChannel) override {}
  void CommitOn(TSQLChannel) override {}
  void RollbackOn(TSQLChannel) override { ++gRollbacks; }
  void WriteOn(TSQLChannel, const UnicodeString&) override {}
  TKVNXDataSetH ReadOn(TSQLChannel, const UnicodeString&) override { return nullptr; }
  Int64 GetNextID(const UnicodeString&) override { return 1; }
  Int64 GetNextIDEx(const UnicodeString&, Int64) override { return 1; }
  Int64 SetNextID(const UnicodeString&, Int64 v) override { return v; }
  void ExecuteReadToStream(const UnicodeString&, TKVNXSenderReceiver*) override {}
  Int64 ExecuteSystem(const UnicodeString& sql) override {
    if (sql == u"fail") throw ECritical(u"statement failed");
    // Runs until the waiting side has kept the client waiting once.
    if (sql == u"slow") test::WaitUntil([this] { return KeptAlive.load(); });
    return 7;
  }
  std::atomic<bool> KeptAlive{false};
  using TAbstractKVNXDataModule::ExecuteSystem;
};

// Legacy: 0x100 echoes its string argument, 0x101 raises ENonFatal "busy" after taking a data module,
// 0x102 raises "boom", 0x103 answers the connection's context, 0x104 sends a packet by write-behind and
// answers too, 0x105 answers this processor's serial number, 0x106 reports progress before it answers.
// Streaming: 0x200 echoes a string, 0x201 raises before reading its arguments, 0x202 answers the serial
// number.
class TTestService : public TKVNXProcessor {
  ZP_CLASS(TTestService, TKVNXProcessor)
 public:
  Int64 Serial = ++gNextServiceSerial;

  bool Dispatch() override {
    const Int64 fn = GetRequest()->GetData(0).AsInt64();
    GetRequest()->SeqSeek(3);
    switch (fn) {
      case 0x100:
        GetResponse()->AddString(GetRequest()->SeqRead().AsString());
        return true;
      case 0x101:
        GetData();
        throw ENonFatal(u"busy");
      case 0x102:
        GetData();
        throw ECritical(u"boom");
      case 0x103:
        GetResponse()->AddString(GetContext());
        return true;
      case 0x104: {
        TKVNXPacket* extra = NeedPacket();
        extra->SetIsResponse(true);
        extra->AddString(UnicodeString(3000, u'w'));
        WriteBehind(extra);
        GetResponse()->AddString(UnicodeString(3000, u'r'));
        return true;
      }
      case 0x105:
        GetResponse()->AddLongLong(Serial);
        return true;
      case 0x106:
        OnConnectionProgress(u"half way", u"debug", 50, 100);
        GetResponse()->AddString(u"done");
        return true;
      default:
        return TKVNXProcessor::Dispatch();
    }
  }

  bool DispatchStream(Int64 id) override {
    TKVNXSenderReceiver* sr = GetFSR();
    switch (id) {
      case 0x200: {
        const UnicodeString s = sr->SeqReadString();
        ReadEndFunction();
        sr->AddString(s);
        sr->SendOutPacket();
        return true;
      }
      case 0x201:
        throw ECritical(u"refused");
      case 0x202:
        ReadEndFunction();
        sr->AddLongLong(Serial);
        sr->SendOutPacket();
        return true;
      default:
        return false;
    }
  }
};

// The test service's data module, and the service in the registry, once per process.
inline void RegisterTestService() {
  static bool done = false;
  if (done) return;
  done = true;
  DataPool()->RegisterDataModule(TTestService::StaticClass(), TCountingDataModule::StaticClass());
  KVNXServers()->RegisterKVNXProcessor(u"TestService", &TTestService::StaticClass());
}

// A KVNX server of processor class T on 127.0.0.1, stopped at the end.
template <class T>
struct TServerOn {
  TOwned<TKVNXSocketServer<T>> Server{New<TKVNXSocketServer<T>>()};
  Word Port = 0;
  explicit TServerOn(const TKVNXServerLimits& limits = {}) {
    Server->Limits = limits;
    EXPECT_TRUE(Server->Create(0, u"127.0.0.1"));
    Port = Server->GetPort();
  }
  ~TServerOn() { Server->StopListening(); }
};

}  // namespace zp::test
