#include "kvnx_standin.h"

#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <type_traits>

#include "data/rowset/row_set.h"
#include "foundation/base/log.h"
#include "foundation/base/utf.h"
#include "foundation/platform/stream.h"
#include "net/rpc/packet_helpers.h"
#include "net/rpc/rowset_helpers.h"
#include "net/server/kvnx_services.h"
#include "net/server/kvnx_socket_server.h"
#include "fresh_install.h"
#include "sql_mariadb_engine.h"

namespace zp::standin {

namespace {

std::atomic<TKVNXStandIn*> gActive{nullptr};

// What a handler answers: nothing (procedure), a value, scripted rows, bytes or a reported error.
struct TAnswer {
  enum TKind { None, Int32, Bool, Int64v, Rows, Stream, Error, Values } Kind = None;
  std::vector<Variant> List;
  Int64 I = 0;
  std::shared_ptr<const TScriptRule> Rule;
  // Rows read by the MariaDB engine; the writer that sends them frees them.
  TSERowSet* Set = nullptr;
  // On the streaming transport: writes the rows as the MariaDB engine reads them, and its own error.
  std::function<void(TKVNXSenderReceiver*)> WriteRows;
  std::string Bytes;
  UnicodeString Message;
};

TAnswer Value(TAnswer::TKind k, Int64 v) {
  TAnswer a;
  a.Kind = k;
  a.I = v;
  return a;
}

TAnswer Failure(const UnicodeString& message) {
  TAnswer a;
  a.Kind = TAnswer::Error;
  a.Message = message;
  return a;
}

// The rule's rows as a row set; withGenerated false leaves out the generated rows (a stream writes
// those as it goes, without holding them).
TSERowSet* BuildRowSet(const TScriptRule& r, bool withGenerated = true) {
  TOwned<TSERowSet> rs(New<TSERowSet>());
  rs->SetFieldCount(static_cast<Integer>(r.Fields.size()));
  for (size_t i = 0; i < r.Fields.size(); ++i) {
    rs->GetFieldDef(static_cast<NativeInt>(i))->Name = r.Fields[i].first;
    rs->GetFieldDef(static_cast<NativeInt>(i))->FieldType = r.Fields[i].second;
  }
  for (const auto& row : r.Rows) {
    const Integer y = rs->AddRow();
    for (size_t x = 0; x < row.size() && x < r.Fields.size(); ++x)
      rs->SetValues(static_cast<Int64>(x), y, row[x]);
  }
  for (Int64 g = 0; withGenerated && g < r.GeneratedRows; ++g) {
    const Integer y = rs->AddRow();
    for (size_t x = 0; x < r.Fields.size(); ++x)
      rs->SetValues(static_cast<Int64>(x), y, Variant(g * 100 + static_cast<Int64>(x)));
  }
  return rs.release();
}

TStream* BytesStream(const std::string& bytes) {
  auto* m = New<TMemoryStream>();
  if (!bytes.empty()) m->Write(bytes.data(), static_cast<Int64>(bytes.size()));
  m->SetPosition(0);
  return m;
}

// A value of several: bytes as a byte array, booleans, reals and integers by their own writers.
template <class W>
void WriteValue(const W& w, const Variant& v) {
  TBytes b;
  if (packet_conv::VariantToBytes(v, b)) {
    if constexpr (std::is_pointer_v<W>)
      WriteTDynByteArrayToPacket(w, b);
    else
      WriteTDynByteArrayToPacketStream(w, b);
  } else if (v.VarType() == varBoolean) {
    if constexpr (std::is_pointer_v<W>)
      WriteBooleanToPacket(w, v.AsInt64() != 0);
    else
      WriteBooleanToPacketStream(w, v.AsInt64() != 0);
  } else {
    if constexpr (std::is_pointer_v<W>)
      WriteDoubleToPacket(w, v.AsDouble());
    else
      WriteDoubleToPacketStream(w, v.AsDouble());
  }
}

Int64 RowCount(const TScriptRule& r) {
  return static_cast<Int64>(r.Rows.size()) + r.GeneratedRows;
}

// The common part of the stand-in services: reads a request in either transport, records it, runs the
// handler and writes its answer; procedures are never answered.
class TStandInService : public TKVNXProcessor {
  ZP_CLASS(TStandInService, TKVNXProcessor)
 public:
  bool Dispatch() override {
    TKVNXPacket* rq = GetRequest();
    const Int64 fn = rq->GetData(0).AsInt64();
    if (fn == KVNX_FN_NEGOTIATE || fn == KVNX_FN_STREAMING || fn == KVNX_FN_HEARTBEAT)
      return TKVNXProcessor::Dispatch();
    // The arguments follow the function, the session and the call's number. A copy of the whole request
    // is made only for a stand-in that keeps them; one that counts only counts (no lock per call).
    std::vector<Variant> args;
    for (Int64 i = 3; i < rq->GetDataCount(); ++i) args.push_back(rq->GetData(i));
    if (TKVNXStandIn* s = TKVNXStandIn::Active()) {
      if (s->RecordRequests.load()) {
        TRecordedRequest r;
        r.Service = GetServiceName();
        r.Function = fn;
        for (Int64 i = 0; i < rq->GetDataCount(); ++i) {
          r.Kinds.push_back(rq->GetDataType(i));
          r.Values.push_back(rq->GetData(i));
        }
        s->Record(r);
      } else {
        s->CountServed();
      }
    }
    if (DropRequest()) return true;
    bool procedure = false;
    TAnswer a = Run(fn, args, procedure);
    if (procedure) {
      SetNoResponse(true);
      return true;
    }
    if (a.Kind == TAnswer::Error) throw Exception(a.Message);
    TKVNXPacket* out = GetResponse();
    switch (a.Kind) {
      case TAnswer::Int32:
        WriteIntegerToPacket(out, static_cast<LongInt>(a.I));
        break;
      case TAnswer::Bool:
        WriteBooleanToPacket(out, a.I != 0);
        break;
      case TAnswer::Int64v:
        WriteInt64ToPacket(out, a.I);
        break;
      case TAnswer::Rows:
        WriteTSERowSetToPacket(out, a.Set ? a.Set : BuildRowSet(*a.Rule));
        break;
      case TAnswer::Stream:
        WriteTStreamToPacket(out, BytesStream(a.Bytes));
        break;
      case TAnswer::Values:
        for (const Variant& v : a.List) WriteValue(out, v);
        break;
      default:
        break;
    }
    return true;
  }

  bool DispatchStream(Int64 id) override {
    TKVNXSenderReceiver* sr = GetFSR();
    TRecordedRequest r;
    r.Service = GetServiceName();
    r.Function = id;
    r.Streaming = true;
    while (sr->GetNextType() != PDT_END_FUNCTION) {
      r.Kinds.push_back(sr->GetNextType());
      r.Values.push_back(sr->SeqRead());
    }
    ReadEndFunction();
    if (TKVNXStandIn* s = TKVNXStandIn::Active()) s->Record(r);
    if (DropRequest()) return true;
    bool procedure = false;
    FStreamingCall = true;
    TAnswer a;
    try {
      a = Run(id, r.Values, procedure);
    } catch (...) {
      FStreamingCall = false;
      throw;
    }
    FStreamingCall = false;
    if (procedure) return true;
    IPacketStream h = GetFSRH();
    switch (a.Kind) {
      case TAnswer::Error:
        sr->SendError(u"EServerError", a.Message);
        return true;
      case TAnswer::Int32:
        WriteIntegerToPacketStream(h, static_cast<LongInt>(a.I));
        break;
      case TAnswer::Bool:
        WriteBooleanToPacketStream(h, a.I != 0);
        break;
      case TAnswer::Int64v:
        WriteInt64ToPacketStream(h, a.I);
        break;
      case TAnswer::Rows:
        if (a.WriteRows)
          a.WriteRows(sr);
        else if (a.Set)
          WriteTSERowSetToPacketStream(h, a.Set);
        else
          StreamRows(sr, *a.Rule);
        break;
      case TAnswer::Stream:
        WriteTStreamToPacketStream(h, BytesStream(a.Bytes));
        break;
      case TAnswer::Values:
        for (const Variant& v : a.List) WriteValue(h, v);
        break;
      default:
        break;
    }
    sr->SendOutPacket();
    return true;
  }

  // The transport knob: with Streaming off the session agrees on the legacy transport only.
  void SetPlatformOptions(LongWord options) override {
    TKVNXStandIn* s = TKVNXStandIn::Active();
    if (s && !s->Streaming.load()) options &= ~KVNX_OPT_STREAMING;
    TKVNXProcessor::SetPlatformOptions(options);
  }

 protected:
  // The handler: procedure is set for operations that are never answered.
  virtual TAnswer Run(Int64 fn, const std::vector<Variant>&, bool&) {
    return Failure(u"stand-in: no operation " + IntToStr(fn));
  }

  static UnicodeString Str(const std::vector<Variant>& a, size_t i) {
    return i < a.size() ? a[i].AsString() : u"";
  }
  static Int64 Int(const std::vector<Variant>& a, size_t i) { return i < a.size() ? a[i].AsInt64() : 0; }

  // True while Run serves a call of the streaming transport.
  bool FStreamingCall = false;

  // A failed procedure is recorded, never answered.
  static void ProcedureFailed(const UnicodeString& what) {
    Log(u"stand-in: procedure failed (not answered): " + what, u"error");
    if (TKVNXStandIn* s = TKVNXStandIn::Active()) s->RecordProcedureFailure(what);
  }

 private:
  bool DropRequest() {
    TKVNXStandIn* s = TKVNXStandIn::Active();
    if (!s) return false;
    int n = s->DropNextRequests.load();
    while (n > 0 && !s->DropNextRequests.compare_exchange_weak(n, n - 1)) {
    }
    if (n <= 0) return false;
    if (TSimpleAbstractConnection* c = GetSocket()) c->Disconnect();
    SetNoResponse(true);
    return true;
  }

  // The row-set stream form: header, then false + cells per row, then true; with the rule's faults.
  void StreamRows(TKVNXSenderReceiver* sr, const TScriptRule& rule) {
    TOwned<TSERowSet> rs(BuildRowSet(rule, false));
    const Int64 scripted = static_cast<Int64>(rule.Rows.size());
    const NativeInt n = rs->GetFieldCount();
    sr->AddString(rs->CarriedText);
    sr->AddVariant(Variant(static_cast<Int64>(n)));
    for (NativeInt c = 0; c < n; ++c) {
      sr->AddString(rs->GetFieldDef(c)->Name);
      sr->AddVariant(Variant(static_cast<Int64>(rs->GetFieldDef(c)->FieldType)));
    }
    const Int64 rows = RowCount(rule);
    for (Int64 y = 0; y <= rows; ++y) {
      if (y == rule.StallAfterRows) {
        sr->SendOutPacket();
        if (rule.OnStall) rule.OnStall();
      }
      if (y == rule.BreakAfterRows) {
        sr->SendOutPacket();
        if (TSimpleAbstractConnection* c = GetSocket()) c->Disconnect();
        return;
      }
      if (y == rule.ErrorAfterRows) {
        sr->SendOutPacket();
        sr->SendError(u"EServerError", rule.Error.empty() ? u"scripted failure" : rule.Error);
        return;
      }
      if (y == rows) break;
      // The header and the first row leave at once; the rest in full packets.
      if (y == 1) sr->SendOutPacket();
      sr->AddBoolean(false);
      for (NativeInt c = 0; c < n; ++c) {
        const Variant v = y < scripted ? rs->GetValues(c, y) : Variant((y - scripted) * 100 + c);
        TBytes b;
        if (packet_conv::VariantToBytes(v, b))
          sr->AddBytes(b.data(), static_cast<Int64>(b.size()));
        else
          sr->AddVariant(v);
      }
    }
    sr->AddBoolean(true);
  }
};

// "KVNXSQLConnection": statements answered from the script; transactions and id counters per session.
class TStandInSQLService : public TStandInService {
  ZP_CLASS(TStandInSQLService, TStandInService)

 protected:
  TAnswer Run(Int64 fn, const std::vector<Variant>& a, bool& procedure) override {
    TKVNXStandIn* s = TKVNXStandIn::Active();
    if (s && s->MariaDB.Configured()) return RunOnMariaDB(*s, fn, a, procedure);
    const auto statement = [&](const UnicodeString& q) -> std::shared_ptr<const TScriptRule> {
      auto rule = s ? s->Match(q) : nullptr;
      if (rule && rule->Delay) rule->Delay();
      return rule;
    };
    const auto write = [&](const UnicodeString& q) -> TAnswer {
      auto rule = statement(q);
      if (!rule) return Failure(u"stand-in: no scripted rule matches the statement");
      if (!rule->Error.empty()) return Failure(rule->Error);
      return Value(TAnswer::Bool, 1);
    };
    const auto read = [&](const UnicodeString& q) -> TAnswer {
      auto rule = statement(q);
      if (!rule) return Failure(u"stand-in: no scripted rule matches the statement");
      if (!rule->Error.empty() && rule->ErrorAfterRows < 0) return Failure(rule->Error);
      TAnswer r;
      r.Kind = TAnswer::Rows;
      r.Rule = rule;
      return r;
    };
    // A procedure's failure is recorded; the client never reads it.
    const auto proc = [&](const UnicodeString& what, const TAnswer& result) {
      procedure = true;
      if (result.Kind == TAnswer::Error) ProcedureFailed(what + u": " + result.Message);
      return TAnswer{};
    };
    const auto begin = [&](Int64 ch) {
      if (FInTransaction[ch]) {
        FBeginFailed[ch] = true;
        return Failure(u"a transaction is already open on channel " + IntToStr(ch));
      }
      FInTransaction[ch] = true;
      return TAnswer{};
    };
    const auto end = [&](Int64 ch) {
      const bool ok = FInTransaction[ch] && !FBeginFailed[ch];
      FInTransaction[ch] = false;
      FBeginFailed[ch] = false;
      return ok;
    };
    switch (fn) {
      case 0x1110:
        return Value(TAnswer::Int32, s ? s->TestAnswer.load() : 1);
      case 0x1111:
        return write(Str(a, 0));
      case 0x1112:
        return Value(TAnswer::Bool, 1);
      case 0x1113:
        return proc(u"WriteBehind", write(Str(a, 0)));
      case 0x1114:
        return read(Str(a, 0));
      case 0x1115: {
        TAnswer r;
        r.Kind = TAnswer::Stream;
        for (size_t i = 0; i < 5; ++i) r.Bytes += StringToUTF8(Str(a, i)) + (i < 4 ? "|" : "");
        return r;
      }
      case 0x1116:
        return proc(u"BeginTransaction", begin(0));
      case 0x1117:
        return Value(TAnswer::Bool, end(0));
      case 0x1118:
        return Value(TAnswer::Bool, (end(0), 1));
      case 0x111A:
        return proc(u"BeginTransactionOn", begin(Int(a, 0)));
      case 0x111B:
        return proc(u"CommitOn", end(Int(a, 0)) ? TAnswer{} : Failure(u"no transaction open"));
      case 0x111C:
        return proc(u"RollbackOn", (end(Int(a, 0)), TAnswer{}));
      case 0x111D:
        return read(Str(a, 1));
      case 0x111E:
        return write(Str(a, 1));
      case 0x111F:
        return proc(u"WriteBehindOn", write(Str(a, 1)));
      case 0x1120:
        return Value(TAnswer::Int64v, FIds[Str(a, 0)]++ + 1);
      case 0x1121: {
        if (Str(a, 0).empty()) return proc(u"SetNextID", Failure(u"an id needs a name"));
        FIds[Str(a, 0)] = Int(a, 1) - 1;
        procedure = true;
        return {};
      }
      case 0x1122: {
        Int64& next = FIds[Str(a, 0)];
        const Int64 first = next + 1;
        next += std::max<Int64>(Int(a, 3), 1);
        return Value(TAnswer::Int64v, first);
      }
      default:
        return Failure(u"stand-in: no operation " + IntToStr(fn) + u" in KVNXSQLConnection");
    }
  }

  // The row-set stream form of a MariaDB read. A failure before the header is the call's error; one
  // after it follows the rows sent so far.
  static void StreamMariaDBRows(TKVNXSenderReceiver* sr, TMariaDBSession& m, Int64 channel,
                                const UnicodeString& sql) {
    bool header = false;
    Int64 rows = 0;
    std::vector<TFieldType> types;
    std::vector<TCellKind> kinds;
    UnicodeString text;
    try {
      m.ReadEach(
          channel, sql,
          [&](const std::vector<std::pair<UnicodeString, TFieldType>>& fields) {
            sr->AddString(u"");
            sr->AddVariant(Variant(static_cast<Int64>(fields.size())));
            for (const auto& [name, type] : fields) {
              sr->AddString(name);
              sr->AddVariant(Variant(static_cast<Int64>(type)));
              types.push_back(type);
              kinds.push_back(CellKindOf(type));
            }
            header = true;
          },
          // Each cell goes straight from MariaDB's text into its element, without a variant in between
          // (the same elements the row set's values would give).
          [&](const std::vector<std::optional<std::string_view>>& cells) {
            if (rows++ == 1) sr->SendOutPacket();
            sr->AddBoolean(false);
            for (size_t x = 0; x < types.size(); ++x) {
              if (x >= cells.size() || !cells[x]) {
                sr->AddNull();
                continue;
              }
              const std::string_view c = *cells[x];
              switch (kinds[x]) {
                case ckInteger:
                  sr->AddFlexInt(CellInteger(c));
                  break;
                case ckReal:
                  sr->AddDouble(CellReal(c));
                  break;
                case ckDayNumber:
                  sr->AddDouble(CellDayNumber(c, types[x]));
                  break;
                case ckBytes:
                  sr->AddBytes(reinterpret_cast<const Byte*>(c.data()), static_cast<Int64>(c.size()));
                  break;
                case ckText:
                  AssignUTF8(text, c);
                  sr->AddString(text);
                  break;
              }
            }
          });
    } catch (const Exception& e) {
      if (header) sr->SendOutPacket();
      sr->SendError(u"EServerError", e.Message());
      return;
    }
    sr->AddBoolean(true);
  }

  // The same operations on the MariaDB engine, one engine session per KVNX session.
  TAnswer RunOnMariaDB(TKVNXStandIn& s, Int64 fn, const std::vector<Variant>& a, bool& procedure) {
    if (!FSession) FSession = std::make_unique<TMariaDBSession>(s.MariaDB, GetContext());
    TMariaDBSession& m = *FSession;
    const auto proc = [&](const UnicodeString& what, const UnicodeString& failure) {
      procedure = true;
      if (!failure.empty()) ProcedureFailed(what + u": " + failure);
      return TAnswer{};
    };
    const auto rows = [&](TSERowSet* set) {
      TAnswer r;
      r.Kind = TAnswer::Rows;
      r.Set = set;
      return r;
    };
    // A read: on the streaming transport the rows leave as MariaDB hands them over (the header and the
    // first row at once, the rest in full packets), otherwise as one row set.
    // A statement argument as it stands in the request, not copied (a batch runs to tens of kilobytes).
    UnicodeString held;
    const auto text = [&](size_t i) -> UnicodeStringView {
      if (i < a.size() && a[i].IsText()) return a[i].StoredText();
      return held = Str(a, i);
    };
    const auto read = [&](Int64 channel, const UnicodeString& sql) {
      if (!FStreamingCall) return rows(m.Read(channel, sql));
      TAnswer r;
      r.Kind = TAnswer::Rows;
      r.WriteRows = [&m, channel, sql](TKVNXSenderReceiver* sr) { StreamMariaDBRows(sr, m, channel, sql); };
      return r;
    };
    // A rule answers the statements it matches before MariaDB sees them, when asked for.
    if (s.RulesBeforeMariaDB.load()) {
      const bool write = fn == 0x1111 || fn == 0x1113 || fn == 0x111E || fn == 0x111F;
      const bool readsRows = fn == 0x1114 || fn == 0x111D;
      if (write || readsRows) {
        const bool onChannel = fn == 0x111D || fn == 0x111E || fn == 0x111F;
        auto rule = s.Match(Str(a, onChannel ? 1 : 0));
        if (rule) {
          if (rule->Delay) rule->Delay();
          if (!rule->Error.empty() && (write || rule->ErrorAfterRows < 0)) {
            if (fn == 0x1113 || fn == 0x111F) return proc(u"WriteBehind", rule->Error);
            return Failure(rule->Error);
          }
          if (write) {
            if (fn == 0x1113 || fn == 0x111F) return proc(u"WriteBehind", u"");
            return Value(TAnswer::Bool, 1);
          }
          TAnswer r;
          r.Kind = TAnswer::Rows;
          r.Rule = rule;
          return r;
        }
      }
    }
    try {
      switch (fn) {
        case 0x1110:
          return Value(TAnswer::Int32, s.TestAnswer.load());
        case 0x1111:
          return Value(TAnswer::Bool, FreshInstallWrite(s, m, 0, text(0)));
        case 0x1112:
          return Value(TAnswer::Bool, 1);
        case 0x1113:
          return proc(u"WriteBehind", m.WriteBehind(0, Str(a, 0)));
        case 0x1114:
          return read(0, Str(a, 0));
        case 0x1116:
          return proc(u"BeginTransaction", m.Begin(0) ? u"" : u"a transaction is already open");
        case 0x1117:
          return Value(TAnswer::Bool, m.Commit(0));
        case 0x1118:
          return Value(TAnswer::Bool, m.Rollback(0));
        case 0x111A:
          return proc(u"BeginTransactionOn", m.Begin(Int(a, 0)) ? u"" : u"a transaction is already open");
        case 0x111B:
          return proc(u"CommitOn", m.Commit(Int(a, 0)) ? u"" : u"no transaction open");
        case 0x111C:
          return proc(u"RollbackOn", (m.Rollback(Int(a, 0)), u""));
        case 0x111D:
          return read(Int(a, 0), Str(a, 1));
        case 0x111E:
          return Value(TAnswer::Bool, FreshInstallWrite(s, m, Int(a, 0), text(1)));
        case 0x111F:
          return proc(u"WriteBehindOn", m.WriteBehind(Int(a, 0), Str(a, 1)));
        case 0x1120:
          return Value(TAnswer::Int64v, m.NextIDs(Str(a, 0), 1));
        case 0x1121:
          try {
            m.SetNextID(Str(a, 0), Int(a, 1));
            return proc(u"SetNextID", u"");
          } catch (const Exception& e) {
            return proc(u"SetNextID", e.Message());
          }
        case 0x1122:
          return Value(TAnswer::Int64v, m.NextIDs(Str(a, 0), Int(a, 3)));
        default:
          return Failure(u"stand-in: no operation " + IntToStr(fn) + u" in KVNXSQLConnection");
      }
    } catch (const Exception& e) {
      return Failure(e.Message());
    }
  }

 private:
  std::map<Int64, bool> FInTransaction, FBeginFailed;
  std::map<UnicodeString, Int64> FIds;
  std::unique_ptr<TMariaDBSession> FSession;
};

// "KeyBot": counters by number and by name, each counting from 1; a name containing "fail" is refused.
// On a stand-in with a MariaDB server the counters are rows of its table keybot_counter, so that every
// connection and every stand-in sharing the server draws from one counter and a restart goes on where
// it stopped; without one (the tests' script) each connection counts on its own.
class TStandInKeyBotService : public TStandInService {
  ZP_CLASS(TStandInKeyBotService, TStandInService)

 protected:
  TAnswer Run(Int64 fn, const std::vector<Variant>& a, bool&) override {
    const auto refused = [&](const UnicodeString& name) { return name.find(u"fail") != UnicodeString::npos; };
    // A numbered counter's row is named "#<number>"; names given by callers never start with "#" there
    // because they are kept with the prefix "$".
    const auto rowName = [&](bool numbered) {
      return numbered ? "#" + std::to_string(Int(a, 0)) : "$" + StringToUTF8(Str(a, 0));
    };
    switch (fn) {
      case 80:
        return Next(rowName(true), FNumbered[Int(a, 0)]);
      case 81:
        if (refused(Str(a, 0))) return Failure(u"counter refused: " + Str(a, 0));
        return Next(rowName(false), FNamed[Str(a, 0)]);
      case 82:
        if (refused(Str(a, 0))) return Failure(u"counter refused: " + Str(a, 0));
        return Set(rowName(false), FNamed[Str(a, 0)], Int(a, 1));
      case 83:
        return Set(rowName(true), FNumbered[Int(a, 0)], Int(a, 1));
      default:
        return Failure(u"stand-in: no operation " + IntToStr(fn) + u" in KeyBot");
    }
  }

 private:
  std::map<Int64, Int64> FNumbered;
  std::map<UnicodeString, Int64> FNamed;
  std::unique_ptr<TMariaDBLink> FLink;

  // The connection to the stand-in's database, or none without a server.
  TMariaDBLink* Link() {
    TKVNXStandIn* s = TKVNXStandIn::Active();
    if (!s || !s->MariaDB.Configured()) return nullptr;
    if (FLink && FLink->Lost()) FLink.reset();
    if (!FLink) FLink = ConnectTarget(s->MariaDB, s->MariaDB.StandInDatabase);
    return FLink.get();
  }
  // Runs the statement on the stand-in's database, again after a certification failure (another
  // node's stand-in moved the same counter first) and once more on a new connection (another node when
  // its node is gone) after the connection was lost: at worst a value is skipped, never handed out twice.
  template <typename F>
  auto OnDatabase(TMariaDBLink* l, F&& work) {
    for (int attempt = 0;; ++attempt) {
      try {
        return RetryConflicts([&] { return work(*l); });
      } catch (const EMariaDBError& e) {
        if (!IsConnectionLoss(e.Code) || attempt >= 2) throw;
        l = Link();
      }
    }
  }
  static std::mutex& CounterTurn(const std::string& name) {
    static std::mutex guard;
    static std::map<std::string, std::unique_ptr<std::mutex>> turns;
    std::lock_guard<std::mutex> g(guard);
    auto& m = turns[name];
    if (!m) m = std::make_unique<std::mutex>();
    return *m;
  }
  TAnswer Next(const std::string& name, Int64& local) {
    try {
      TMariaDBLink* l = Link();
      if (!l) return Value(TAnswer::Int64v, ++local);
      // One statement takes the next value, so two callers never get the same one. The callers of this
      // stand-in take turns on a counter: its row admits one change at a time anyway, and on a cluster
      // each change of this node then meets the other nodes' changes alone, not in a crowd that fails
      // certification together.
      std::lock_guard<std::mutex> turn(CounterTurn(name));
      const Int64 value = OnDatabase(l, [&](TMariaDBLink& link) {
        link.Execute("INSERT INTO keybot_counter (name, value) VALUES (" + link.Literal(name) +
                     ", LAST_INSERT_ID(1)) ON DUPLICATE KEY UPDATE value = LAST_INSERT_ID(value + 1)");
        return static_cast<Int64>(link.LastInsertId());
      });
      return Value(TAnswer::Int64v, value);
    } catch (const EMariaDBError& e) {
      return Failure(u"stand-in id service: " + UTF8ToString(e.what()));
    }
  }
  TAnswer Set(const std::string& name, Int64& local, Int64 next) {
    try {
      TMariaDBLink* l = Link();
      if (!l) {
        local = next - 1;
        return Value(TAnswer::Bool, 1);
      }
      OnDatabase(l, [&](TMariaDBLink& link) {
        return link.Execute("INSERT INTO keybot_counter (name, value) VALUES (" + link.Literal(name) + ", " +
                            std::to_string(next - 1) + ") ON DUPLICATE KEY UPDATE value = VALUES(value)");
      });
      return Value(TAnswer::Bool, 1);
    } catch (const EMariaDBError& e) {
      return Failure(u"stand-in id service: " + UTF8ToString(e.what()));
    }
  }
};

// "VideoDisplay": a scripted echo. Procedures are recorded and change the state the functions report:
// the position (SetPosition), the playing flag (PlayVideo / Pause), the length (180.5). The playback
// record is PlaybackInfoBytes long (26 unless a test asks otherwise).
class TStandInVideoDisplayService : public TStandInService {
  ZP_CLASS(TStandInVideoDisplayService, TStandInService)

 protected:
  TAnswer Run(Int64 fn, const std::vector<Variant>& a, bool& procedure) override {
    const auto real = [](Double d) {
      TAnswer r;
      r.Kind = TAnswer::Values;
      r.List = {Variant(d)};
      return r;
    };
    switch (fn) {
      case 0x6000:
      case 0x6003:
      case 0x6004:
      case 0x6005:
      case 0x6006:
      case 0x6010:
      case 0x6011:
        if (fn == 0x6003) FPlaying = false;
        procedure = true;
        return {};
      case 0x6001:
        FPlaying = true;
        procedure = true;
        return {};
      case 0x6009:
        FPosition = a.empty() ? 0 : a[0].AsDouble();
        procedure = true;
        return {};
      case 0x6002:
        return real(FPosition);
      case 0x6007:
        return real(180.5);
      case 0x6008: {
        TAnswer r;
        r.Kind = TAnswer::Values;
        r.List = {Variant(true), Variant(FPosition), Variant(180.5), Variant(FPlaying)};
        return r;
      }
      case 0x6012: {
        TKVNXStandIn* s = TKVNXStandIn::Active();
        const int n = s ? s->PlaybackInfoBytes.load() : 26;
        std::vector<Byte> bytes(static_cast<size_t>(std::max(n, 0)));
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<Byte>(i + 1);
        TAnswer r;
        r.Kind = TAnswer::Values;
        r.List = {Variant(true), packet_conv::BytesToVariant(bytes.data(), static_cast<Int64>(bytes.size()))};
        return r;
      }
      case 0x6013:
      case 0x6014:
      case 0x6015:
      case 0x6016:
      case 0x6017:
        return Value(TAnswer::Bool, 1);
      default:
        return Failure(u"stand-in: no operation " + IntToStr(fn) + u" in VideoDisplay");
    }
  }

 private:
  Double FPosition = 0;
  bool FPlaying = false;
};

}  // namespace

void TStandInGate::Set() {
  std::lock_guard<std::mutex> g(FLock);
  FSet = true;
  FChanged.notify_all();
}
void TStandInGate::Wait() {
  std::unique_lock<std::mutex> g(FLock);
  FChanged.wait(g, [&] { return FSet; });
}
bool TStandInGate::IsSet() {
  std::lock_guard<std::mutex> g(FLock);
  return FSet;
}

void RegisterStandInServices() {
  static std::once_flag once;
  std::call_once(once, [] {
    KVNXServers()->RegisterKVNXProcessor(u"KVNXSQLConnection", &TStandInSQLService::StaticClass());
    KVNXServers()->RegisterKVNXProcessor(u"KeyBot", &TStandInKeyBotService::StaticClass());
    KVNXServers()->RegisterKVNXProcessor(u"VideoDisplay", &TStandInVideoDisplayService::StaticClass());
  });
}

TKVNXStandIn::TKVNXStandIn() = default;

TKVNXStandIn::~TKVNXStandIn() {
  Stop();
}

void TKVNXStandIn::Start(Word port) {
  RegisterStandInServices();
  gActive = this;
  FServer = New<TKVNXSocketServer<TKVNXMultiplexerProcessor>>();
  if (!FServer->Create(port, UTF8ToString(ListenAddress)))
    throw ECritical(u"stand-in KVNX back end: cannot listen on " + UTF8ToString(ListenAddress));
  FPort = FServer->GetPort();
  Log(Status());
}

void TKVNXStandIn::Stop() {
  if (FServer) {
    FServer->StopListening();
    FServer->Free();
    FServer = nullptr;
  }
  TKVNXStandIn* self = this;
  gActive.compare_exchange_strong(self, nullptr);
}

TKVNXStandIn* TKVNXStandIn::Active() {
  return gActive.load();
}

void TKVNXStandIn::AddRule(TScriptRule rule) {
  std::lock_guard<std::mutex> g(FLock);
  FRules.push_back(std::make_shared<const TScriptRule>(std::move(rule)));
}

void TKVNXStandIn::ClearRules() {
  std::lock_guard<std::mutex> g(FLock);
  FRules.clear();
}

std::shared_ptr<const TScriptRule> TKVNXStandIn::Match(const UnicodeString& statement) {
  std::vector<std::shared_ptr<const TScriptRule>> rules;
  {
    std::lock_guard<std::mutex> g(FLock);
    rules = FRules;
  }
  const std::string text = StringToUTF8(statement);
  // One match at a time: compiling a pattern fills the locale's shared character-narrowing cache, which
  // libstdc++ writes without a lock.
  static std::mutex matching;
  std::lock_guard<std::mutex> m(matching);
  for (const auto& r : rules) {
    std::regex re(r->Pattern, std::regex::ECMAScript | std::regex::icase);
    if (std::regex_search(text, re)) return r;
  }
  return nullptr;
}

std::vector<TRecordedRequest> TKVNXStandIn::Requests() {
  std::lock_guard<std::mutex> g(FLock);
  return FRequests;
}

void TKVNXStandIn::ClearRequests() {
  std::lock_guard<std::mutex> g(FLock);
  FRequests.clear();
}

std::vector<UnicodeString> TKVNXStandIn::ProcedureFailures() {
  std::lock_guard<std::mutex> g(FLock);
  return FProcedureFailures;
}

void TKVNXStandIn::WaitForRequests(size_t n) {
  std::unique_lock<std::mutex> g(FLock);
  FRecorded.wait(g, [&] { return FRequests.size() >= n; });
}

UnicodeString TKVNXStandIn::Status() {
  std::lock_guard<std::mutex> g(FLock);
  return u"stand-in KVNX back end (not the SQL middleware) on " + UTF8ToString(ListenAddress) + u":" +
         IntToStr(FPort) + u", " + IntToStr(FServed.load()) + u" requests served, SQL from " +
         (MariaDB.Configured() ? UnicodeString(u"a MariaDB server") : UnicodeString(u"a script of rules"));
}

void TKVNXStandIn::Record(const TRecordedRequest& r) {
  if (!RecordRequests.load()) {
    CountServed();
    return;
  }
  std::lock_guard<std::mutex> g(FLock);
  FRequests.push_back(r);
  FServed.fetch_add(1, std::memory_order_relaxed);
  FRecorded.notify_all();
}

void TKVNXStandIn::CountServed() {
  FServed.fetch_add(1, std::memory_order_relaxed);
}

void TKVNXStandIn::RecordProcedureFailure(const UnicodeString& message) {
  std::lock_guard<std::mutex> g(FLock);
  FProcedureFailures.push_back(message);
  FRecorded.notify_all();
}

}  // namespace zp::standin
