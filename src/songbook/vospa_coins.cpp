// Coin wallets: a wallet address of the service's coin for every user who has none, and a starter
// amount from the master wallet for every user with a wallet who has not received it yet. Both drive
// the coin's command-line client (an outside program talking to the coin node) and record the results
// in the service database.
//
// The client runs from an argument vector, one argument per word, never through a shell: an address
// read from the database cannot add options or change the amount. Addresses must have the coin's form
// (IsQuibAddress) before they reach the client or the database. The RPC password reaches the client on
// its standard input ("-stdinrpcpass"), so it is on no command line and in no log.
#include <atomic>
#include <cstdio>

#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/platform/process.h"
#include "foundation/strings/conversions.h"
#include "songbook/vospa_base.h"

namespace zp {

namespace {

UnicodeString I(Int64 v) {
  return IntToStr(v);
}

// The amount as the client takes it: eight decimals.
UnicodeString AmountText(double amount) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.8f", amount);
  return UTF8ToString(buf);
}

// The folder of a program path ("" for a bare name: the current folder).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

bool ContainsErrorWord(const UnicodeString& s) {
  return LowerCase(s).find(u"error") != UnicodeString::npos;
}

// A number the client printed; fallback when it is none.
double NumberOr(const UnicodeString& s, double fallback) {
  double v = 0;
  return TryStrToFloat(s, v) ? v : fallback;
}

}  // namespace

std::vector<UnicodeString> QuibRPCConnArgs(const TQuibCoinSettings& s,
                                           const std::vector<UnicodeString>& cmd) {
  std::vector<UnicodeString> args{u"-rpcport=" + I(s.RPCPort), u"-rpcuser=" + s.RPCUser, u"-stdinrpcpass"};
  args.insert(args.end(), cmd.begin(), cmd.end());
  return args;
}

std::vector<UnicodeString> QuibRPCArgs(const TQuibCoinSettings& s, const std::vector<UnicodeString>& cmd) {
  std::vector<UnicodeString> words{u"-rpcwallet=" + s.Wallet};
  words.insert(words.end(), cmd.begin(), cmd.end());
  return QuibRPCConnArgs(s, words);
}

bool IsQuibAddress(UnicodeStringView s) {
  if (s.size() < 5 + 6 || s.size() > 5 + 87 || s.substr(0, 5) != u"quib1") return false;
  for (char16_t c : s.substr(5)) {
    const bool ok = (c >= u'a' && c <= u'z' && c != u'b' && c != u'i' && c != u'o') ||
                    (c >= u'0' && c <= u'9' && c != u'1');
    if (!ok) return false;
  }
  return true;
}

// One client call for a command of the master wallet: its output trimmed at both ends. A client that
// cannot be started answers with the reason, which no check takes for a result.
static UnicodeString RunQuibClient(const TQuibCoinSettings& settings, const std::vector<UnicodeString>& cmd) {
  std::vector<std::string> argv;
  for (const UnicodeString& a : QuibRPCArgs(settings, cmd)) argv.push_back(StringToUTF8(a));
  const std::string exe = StringToUTF8(settings.ClientPath);
  try {
    const TInputRun run = RunWithInput(exe, argv, StringToUTF8(settings.RPCPassword) + "\n", FolderOf(exe));
    return Trim(UTF8ToString(run.Output));
  } catch (const Exception& e) {
    return u"error: the coin client could not be started: " + e.Message();
  }
}

void TzpVospaBase::GenerateQuibCoinWallets() {
  Log(u"GenerateQuibCoinWallets: Starting...");
  std::vector<Int64> users;
  {
    IPtr<IHolder<TSERowSet>> rows =
        NeedRWH(nrBookBuilding, 20)
            ->o()
            ->ReadQueryH(
                u"SELECT u.userid FROM user u LEFT JOIN user_profile up ON u.userid = up.userid WHERE "
                u"up.quibcoin_wallet_address IS NULL OR up.quibcoin_wallet_address = '' ORDER BY u.userid");
    for (Int64 y = 0; y < rows->o()->GetRowCount(); ++y)
      users.push_back(rows->o()->GetValues(0, y).AsInt64());
  }
  const Int64 n = static_cast<Int64>(users.size());
  Log(u"Found " + I(n) + u" users without wallet addresses");
  if (n == 0) {
    Log(u"All users already have wallet addresses.");
    return;
  }
  std::atomic<Int64> generated{0};
  const Int64 started = GetTicker();
  const TQuibCoinSettings settings = QuibCoin;
  ForX(
      0, n, 1,
      [&](Int64 i) {
        const Int64 id = users[static_cast<size_t>(i)];
        const UnicodeString out = RunQuibClient(settings, {u"getnewaddress", u"user_" + I(id)});
        if (!IsQuibAddress(out)) {
          Log(u"ERROR: Failed to generate address for user " + I(id) + u": " + out);
          return;
        }
        NeedRWH(nrBookBuilding, 20)
            ->o()
            ->WriteQuery(
                u"INSERT INTO user_profile (userid, quibcoin_wallet_address, created_at, updated_at) "
                u"VALUES (" +
                I(id) + u"," + gvs(Variant(out)) +
                u",now(),now()) ON DUPLICATE KEY UPDATE quibcoin_wallet_address = "
                u"VALUES(quibcoin_wallet_address), updated_at = now()");
        const Int64 count = ++generated;
        if (count % 50 == 0) Log(u"[" + I(count) + u"/" + I(n) + u"] Processed...");
      },
      settings.Loop);
  Log(u"GenerateQuibCoinWallets: Completed! Generated " + I(generated.load()) + u" addresses in " +
      I((GetTicker() - started) / 1000) + u" seconds.");
}

void TzpVospaBase::DistributeQuibCoin(double amount) {
  const TQuibCoinSettings settings = QuibCoin;
  Log(u"DistributeQuibCoin: Starting BULLETPROOF distribution of " + FloatToStr(amount) +
      u" QUIB per user...");
  Log(u"This checks ACTUAL blockchain balance before sending - safe to run multiple times.");
  const double balance = NumberOr(RunQuibClient(settings, {u"getbalance"}), 0);
  Log(u"Master wallet balance: " + FloatToStr(balance) + u" QUIB");
  if (balance < amount) {
    Log(u"ERROR: Insufficient master balance!");
    return;
  }
  IPtr<IHolder<TSERowSet>> rows = NeedRWH(nrBookBuilding, 20)
                                      ->o()
                                      ->ReadQueryH(
                                          u"SELECT u.userid, up.quibcoin_wallet_address FROM user u INNER "
                                          u"JOIN user_profile up ON u.userid = "
                                          u"up.userid WHERE up.quibcoin_wallet_address IS NOT NULL AND "
                                          u"up.quibcoin_wallet_address != '' ORDER BY "
                                          u"u.userid");
  TSERowSet* rs = rows->o();
  const Int64 n = rs->GetRowCount();
  Log(u"Found " + I(n) + u" users with wallet addresses to check");
  if (n == 0) {
    Log(u"No users with wallets found.");
    return;
  }
  Int64 sent = 0, already = 0, skipped = 0, failed = 0;
  const Int64 started = GetTicker();
  const UnicodeString amountText = AmountText(amount);
  for (Int64 y = 0; y < n; ++y) {
    const Int64 id = rs->GetValues(0, y).AsInt64();
    const UnicodeString address = rs->GetValues(1, y).AsString();
    if (!IsQuibAddress(address)) {
      Log(u"SKIP: Invalid address for user " + I(id) + u": " + address);
      ++skipped;
      continue;
    }
    const UnicodeString receivedText = RunQuibClient(settings, {u"getreceivedbyaddress", address, u"0"});
    const double received = NumberOr(receivedText, -1);
    if (received < 0) {
      Log(u"ERROR: Cannot check balance for user " + I(id) + u": " + receivedText);
      ++failed;
      continue;
    }
    if (received >= amount) {
      ++already;
      continue;
    }
    const UnicodeString tx =
        RunQuibClient(settings, {u"sendtoaddress", address, amountText, u"starter", u"user_" + I(id)});
    if (tx.size() != 64 || ContainsErrorWord(tx)) {
      Log(u"ERROR: Failed to send to user " + I(id) + u": " + tx);
      ++failed;
    } else {
      try {
        NeedRWH(nrBookBuilding, 20)
            ->o()
            ->WriteQuery(u"UPDATE user SET quibcoin_balance = COALESCE(quibcoin_balance, 0) + " + amountText +
                         u" WHERE userid = " + I(id));
      } catch (const Exception& e) {
        Log(u"ERROR: Sent " + amountText + u" QUIB to user " + I(id) + u" (tx: " + tx +
            u") but the DB credit failed: " + e.Message() + u". Credit it by hand. Stopping.");
        throw;
      }
      ++sent;
      if (sent % 10 == 0)
        Log(u"[" + I(sent) + u" sent] User " + I(id) + u" -> " + amountText + u" QUIB (tx: " +
            tx.substr(0, 8) + u"...)");
    }
    Pause(settings.SendPauseMs);
    if ((y + 1) % 100 == 0) Log(u"Progress: " + I(y + 1) + u"/" + I(n) + u" checked...");
  }
  Log(u"");
  Log(u"DistributeQuibCoin: COMPLETED!");
  Log(u"  Total users checked: " + I(n));
  Log(u"  Already had coins:   " + I(already));
  Log(u"  Sent coins to:       " + I(sent));
  Log(u"  Skipped (invalid):   " + I(skipped));
  Log(u"  Failed:              " + I(failed));
  Log(u"  Total QUIB sent:     " + FloatToStr(amount * static_cast<double>(sent)));
  Log(u"  Time: " + I((GetTicker() - started) / 1000) + u" seconds");
  if (failed > 0) Log(u"NOTE: Run again to retry failed users.");
}

}  // namespace zp
