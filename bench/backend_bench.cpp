// The back-end data object against the stand-in KVNX back end (scripted engine) on loopback, in the
// benchmark's own process:
// - a pooled connection (NeedDBH, a statement, release) beside a fresh connection (connect, negotiate,
//   the same statement, free);
// - GetNextIDCached (one sequence reservation per 1000 ids) beside one reservation per id;
// - Login (query, Argon2id verify at the interactive limits, session insert) beside
//   crypto_pwhash_str_verify alone.
#include <sodium.h>

#include "data/backend/tarn_login.h"
#include "foundation/base/utf.h"
#include "foundation/objects/objects_units.h"
#include "kvnx_standin.h"
#include "net/balancer.h"
#include "net/rpc/kvnx_client.h"
#include "net/server/kvnx_data_module.h"
#include "net/server/kvnx_processor.h"
#include "net/server/kvnx_services.h"
#include "net/server/tcp_server.h"
#include "support/bench_kvnx_units.h"
#include "support/bench_units.h"

namespace zp {
namespace {

struct TBackEnd {
  standin::TKVNXStandIn Server;
  UnicodeString Hash;
  TBackEnd() {
    Server.Start();
    Hash = HashPassword(u"Secret-1", crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE);
    standin::TScriptRule user;
    user.Pattern = "^select userid, email, password";
    user.Fields = {
        {u"userid", ftLargeint}, {u"email", ftString}, {u"password", ftString}, {u"nickname", ftString}};
    user.Rows = {{Variant(Int64(7)), Variant(UnicodeString(u"ann@example.org")), Variant(Hash),
                  Variant(UnicodeString(u"Ann"))}};
    Server.AddRule(user);
    standin::TScriptRule one;
    one.Pattern = "^select 1";
    one.Fields = {{u"v", ftLargeint}};
    one.Rows = {{Variant(Int64(1))}};
    Server.AddRule(one);
    standin::TScriptRule writes;
    writes.Pattern = "^(set|insert)";
    Server.AddRule(writes);
  }
  template <class T>
  T* Object() {
    auto* t = New<T>();
    t->Settings.Endpoint = IntToStr(Server.Port());
    return t;
  }
};

void BM_PooledConnection(benchmark::State& state) {
  TBackEnd b;
  TOwned<TzpTarnBase> tarn(b.Object<TzpTarnBase>());
  for (auto _ : state) {
    TDBHolder h = tarn->NeedDBH(nrLiveShow, 0);
    benchmark::DoNotOptimize(h->o()->FunctionQuery(u"select 1", Int64(0)));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PooledConnection)->UseRealTime()->MinTime(1.0);

void BM_FreshConnection(benchmark::State& state) {
  TBackEnd b;
  TOwned<TzpTarnBase> tarn(b.Object<TzpTarnBase>());
  for (auto _ : state) {
    TOwned<Tkvnxdb> db(New<Tkvnxdb>());
    tarn->ConfigureMYDBConnection(db.get(), 0);
    benchmark::DoNotOptimize(db->FunctionQuery(u"select 1", Int64(0)));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FreshConnection)->UseRealTime()->MinTime(1.0);

void BM_GetNextIDCached(benchmark::State& state) {
  TBackEnd b;
  TOwned<TzpTarnBase> tarn(b.Object<TzpTarnBase>());
  for (auto _ : state) benchmark::DoNotOptimize(tarn->GetNextIDCached(1));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetNextIDCached)->UseRealTime()->MinTime(1.0);

void BM_GetNextIDEachReserved(benchmark::State& state) {
  TBackEnd b;
  TOwned<TzpTarnBase> tarn(b.Object<TzpTarnBase>());
  TDBHolder h = tarn->NeedDBH(nrBookBuilding, 20);
  for (auto _ : state) benchmark::DoNotOptimize(h->o()->GetNextID(u"songid", 1));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetNextIDEachReserved)->UseRealTime()->MinTime(1.0);

void BM_Login(benchmark::State& state) {
  TBackEnd b;
  TOwned<TzpTarnLogin> login(b.Object<TzpTarnLogin>());
  for (auto _ : state) {
    const TLoginResult r = login->Login(u"ann@example.org", u"Secret-1");
    if (!r.Success) {
      state.SkipWithError("sign-in failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Login)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_PasswordVerifyAlone(benchmark::State& state) {
  const std::string hash = StringToUTF8(
      HashPassword(u"Secret-1", crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE));
  for (auto _ : state)
    if (crypto_pwhash_str_verify(hash.c_str(), "Secret-1", 8) != 0) state.SkipWithError("verify failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PasswordVerifyAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  zp::bench::RegisterKvnxClientServerUnits();
  return zp::bench::RunBenchmarksWithUnits(argc, argv);
}
