// Coin wallets against a fake of the coin's client (tests/songbook/fixtures/quibcoin_cli_fake.py, its
// path the client setting), on fresh databases holding only the user tables: addresses for users
// without one, a distribution that is safe to repeat, and command lines without the password or an
// address that was not checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/formats/json.h"
#include "foundation/platform/paths.h"
#include "songbook_fixture.h"

namespace zp::test {
namespace {

namespace fsys = std::filesystem;

// The same value goes into the object's settings and, in the first two tests, into the fake's
// state, so calls are accepted there; the first test also searches log lines and arguments for it.
constexpr char Password[] = "test-rpc-password-1";

// A test writes state.json before it runs a method of Q, then reads what the client was asked from
// calls.jsonl and what was stored through MasterLink.
class Coins : public SongbookFixture {
 protected:
  void SetUp() override {
    SongbookFixture::SetUp();
    Q = Start();
    MasterLink.Execute(
        "CREATE TABLE user (userid BIGINT PRIMARY KEY, email VARCHAR(255), password VARCHAR(255), role "
        "BIGINT, "
        "nickname VARCHAR(40), quibcoin_balance BIGINT DEFAULT 0)");
    // The column order matters: Users and the first test insert into this table by position, with
    // the address last.
    MasterLink.Execute(
        "CREATE TABLE user_profile (userid BIGINT PRIMARY KEY, created_at DATETIME NOT NULL, updated_at "
        "DATETIME "
        "NOT NULL, quibcoin_wallet_address VARCHAR(100) DEFAULT NULL)");
    Folder = MakeTempDir("coin");
    const fsys::path fake =
        fsys::path(StringToUTF8(DLLPath())) / "fixtures" / "songbook" / "quibcoin_cli_fake.py";
    // The copy sits in the same folder as state.json and calls.jsonl, which keeps the script in
    // the source fixtures apart from what a test writes.
    fsys::copy_file(fake, Folder / "QuibCoin-cli");
    // The client is started as a program, so the copy needs its execute bit whatever mode the
    // source file had.
    fsys::permissions(Folder / "QuibCoin-cli", fsys::perms::owner_all);
    Q->QuibCoin.ClientPath = UTF8ToString((Folder / "QuibCoin-cli").string());
    Q->QuibCoin.RPCPassword = UTF8ToString(Password);
    Q->QuibCoin.Wallet = u"test-wallet";
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next call. Opening truncates the file: each State replaces the whole earlier state, and the
  // password has to be given again.
  void State(const std::string& json) { std::ofstream(Folder / "state.json") << json; }
  // Before the first call there may be no file; the stream then yields nothing and the result is
  // an empty string, which CallCount counts as 0.
  std::string Calls() {
    std::ifstream in(Folder / "calls.jsonl");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Counts the command as a complete quoted JSON string, so a longer word that merely contains it
  // does not match. Moving one character past each hit lets the search go on to the next.
  size_t CallCount(const std::string& command) {
    size_t n = 0, at = 0;
    const std::string needle = "\"" + command + "\"";
    const std::string all = Calls();
    while ((at = all.find(needle, at)) != std::string::npos) ++n, ++at;
    return n;
  }
  // A null address inserts no user_profile row, while "" inserts a row with an empty address. Both
  // are users without a wallet, but one needs a new row and the other a change to an existing one.
  void Users(std::initializer_list<std::pair<int, const char*>> users) {
    for (const auto& [id, address] : users) {
      MasterLink.Execute("INSERT INTO user (userid, email, nickname) VALUES (" + std::to_string(id) + ", 'u" +
                         std::to_string(id) + "@zelto.test', 'u" + std::to_string(id) + "')");
      if (address)
        MasterLink.Execute("INSERT INTO user_profile VALUES (" + std::to_string(id) + ", NOW(), NOW(), " +
                           MasterLink.Literal(address) + ")");
    }
  }
  fsys::path Folder;
  TzpQuandrel* Q = nullptr;
};

TEST_F(Coins, WalletsForUsersWithoutOneAndCommandLinesWithoutThePassword) {
  // Answers are keyed by the command and its argument. After both levels of escaping user 4 gets
  // quib1x" "1000, which has the right prefix but holds quotes and a blank; user 5 gets an error
  // text. Users 2 and 3 have no entry and receive the fake's ordinary address.
  State(std::string("{\"password\": \"") + Password +
        "\", \"answers\": {\"getnewaddress user_4\": \"quib1x\\\" \\\"1000\", \"getnewaddress user_5\": "
        "\"error code: -18\"}}");
  Users({{1, "quib1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqz"},
         {2, nullptr},
         {3, ""},
         {4, nullptr},
         {5, nullptr}});
  {
    TLogCapture log;
    Q->GenerateQuibCoinWallets();
    // Users 2 and 5 and the rest without a usable address make four: 2, 4 and 5 have no profile
    // row and 3 has an empty address. Two refusals leave the 2 generated addresses expected below.
    EXPECT_TRUE(log.Contains(u"Found 4 users without wallet addresses"));
    EXPECT_TRUE(log.Contains(u"ERROR: Failed to generate address for user 4: quib1x\" \"1000"));
    EXPECT_TRUE(log.Contains(u"ERROR: Failed to generate address for user 5: error code: -18"));
    EXPECT_TRUE(log.Contains(u"GenerateQuibCoinWallets: Completed! Generated 2 addresses in "));
    for (const auto& l : log.Lines8()) EXPECT_EQ(l.find(Password), std::string::npos) << l;
  }
  // User 1 keeps the address it had, 2 and 3 gained one, and the refused answers for 4 and 5 were
  // not stored.
  EXPECT_EQ(
      Cell(MasterLink,
           "SELECT GROUP_CONCAT(userid ORDER BY userid) FROM user_profile WHERE quibcoin_wallet_address "
           "LIKE 'quib1%' AND quibcoin_wallet_address NOT LIKE '%\"%'"),
      "1,2,3");
  // Every call: the port, the user, the password's standard-input switch and the wallet, then the
  // command's own words, one argument each; the password only on standard input.
  const std::string calls = Calls();
  EXPECT_NE(calls.find("{\"argv\": [\"-rpcport=18835\", \"-rpcuser=quibcoinrpc\", \"-stdinrpcpass\", "
                       "\"-rpcwallet=test-wallet\", \"getnewaddress\", \"user_2\"], \"stdin\": \"" +
                       std::string(Password) + "\\n\"}"),
            std::string::npos);
  // Each logged call is cut at its newline and again before "stdin", because the password is
  // expected in the standard-input part and must be absent from the arguments alone.
  for (size_t at = 0; (at = calls.find("\"argv\"", at)) != std::string::npos; ++at) {
    const std::string line = calls.substr(at, calls.find('\n', at) - at);
    const std::string argv = line.substr(0, line.find("\"stdin\""));
    EXPECT_EQ(argv.find(Password), std::string::npos) << line;
  }
  // One request for each of the four users; user 1 already had an address and caused none.
  EXPECT_EQ(CallCount("getnewaddress"), 4u);

  // Every user has an address now except the two whose answers were refused; they are asked again.
  TLogCapture again;
  Q->GenerateQuibCoinWallets();
  EXPECT_TRUE(again.Contains(u"Found 2 users without wallet addresses"));
  // A plain INSERT works here because the refused users still have no profile row; a row left
  // behind by a refusal would collide with the primary key.
  MasterLink.Execute(
      "INSERT INTO user_profile VALUES (4, NOW(), NOW(), 'quib1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqr'), "
      "(5, NOW(), NOW(), 'quib1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqs')");
  const size_t asked = CallCount("getnewaddress");
  TLogCapture last;
  Q->GenerateQuibCoinWallets();
  EXPECT_TRUE(last.Contains(u"GenerateQuibCoinWallets: Starting..."));
  EXPECT_TRUE(last.Contains(u"Found 0 users without wallet addresses"));
  EXPECT_TRUE(last.Contains(u"All users already have wallet addresses."));
  // With nobody to serve, the run ends before its completion line.
  EXPECT_FALSE(last.Contains(u"Completed"));
  EXPECT_EQ(CallCount("getnewaddress"), asked);
}

TEST_F(Coins, ADistributionPaysEachUserOnceAndCountsFailures) {
  const char* good1 = "quib1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq2";
  const char* good2 = "quib1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq3";
  // The name describes the answer, not the address: the address is valid, but its send returns 63
  // characters, one fewer than a transaction id of 64 hex digits.
  const char* short63 = "quib1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq4";
  const char* errorTx = "quib1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq5";
  // "Error" plus 59 letters is exactly 64 characters, so a check of length alone would take this
  // error for a transaction id.
  const std::string errorAnswer = "Error" + std::string(59, 'a');
  State(std::string("{\"password\": \"") + Password + "\", \"balance\": 100, \"answers\": {\"sendtoaddress " +
        short63 + "\": \"" + std::string(63, 'f') + "\", \"sendtoaddress " + errorTx + "\": \"" +
        errorAnswer + "\"}}");
  // Users 3 and 6 have addresses that fail the form check, so the six split into two paid, two
  // skipped and two failed, and 2 x 5 gives the total of 10.
  Users({{1, good1}, {2, good2}, {3, "quib1x\" \"1000"}, {4, short63}, {5, errorTx}, {6, "quib1BAD"}});
  {
    TLogCapture log;
    Q->DistributeQuibCoin(5);
    EXPECT_TRUE(log.Contains(u"Master wallet balance: 100 QUIB"));
    EXPECT_TRUE(log.Contains(u"Found 6 users with wallet addresses to check"));
    EXPECT_TRUE(log.Contains(u"SKIP: Invalid address for user 3: quib1x\" \"1000"));
    EXPECT_TRUE(log.Contains(u"SKIP: Invalid address for user 6: quib1BAD"));
    EXPECT_TRUE(log.Contains(u"ERROR: Failed to send to user 4: " + UnicodeString(63, u'f')));
    EXPECT_TRUE(log.Contains(u"ERROR: Failed to send to user 5: " + UTF8ToString(errorAnswer)));
    EXPECT_TRUE(log.Contains(u"  Sent coins to:       2"));
    EXPECT_TRUE(log.Contains(u"  Skipped (invalid):   2"));
    EXPECT_TRUE(log.Contains(u"  Failed:              2"));
    EXPECT_TRUE(log.Contains(u"  Total QUIB sent:     10"));
    EXPECT_TRUE(log.Contains(u"NOTE: Run again to retry failed users."));
  }
  // The balance rises only for the users whose send was accepted. Those who failed stay at 0 and
  // are still due in the next run.
  EXPECT_EQ(Cell(MasterLink,
                 "SELECT GROUP_CONCAT(CONCAT(userid, '=', quibcoin_balance) ORDER BY userid) FROM user"),
            "1=5,2=5,3=0,4=0,5=0,6=0");
  const std::string calls = Calls();
  // The amount reaches the client as text with eight decimals, followed by two separate label
  // arguments.
  EXPECT_NE(calls.find(std::string("\"sendtoaddress\", \"") + good1 +
                       "\", \"5.00000000\", \"starter\", \"user_1\"]"),
            std::string::npos);
  // Skipped addresses must not appear in any call, not even as a rejected argument.
  EXPECT_EQ(calls.find("quib1x"), std::string::npos);
  EXPECT_EQ(calls.find("quib1BAD"), std::string::npos);
  // One pause after each of the four send attempts.
  EXPECT_EQ(Sleeps, (std::vector<Int64>{50, 50, 50, 50}));

  // A second run with the same amount pays nobody already paid.
  const size_t sendsBefore = CallCount("sendtoaddress");
  {
    TLogCapture log;
    Q->DistributeQuibCoin(5);
    EXPECT_TRUE(log.Contains(u"  Already had coins:   2"));
    EXPECT_TRUE(log.Contains(u"  Sent coins to:       0"));
  }
  EXPECT_EQ(CallCount("sendtoaddress"), sendsBefore + 2);  // only the two that failed are tried again
  EXPECT_EQ(Cell(MasterLink, "SELECT SUM(quibcoin_balance) FROM user"), "10");

  // A master balance below one user's amount stops before any send.
  State(std::string("{\"password\": \"") + Password + "\", \"balance\": 3}");
  // Users 4 and 5 are still unpaid at this point, so a run that ignored the balance of 3 against
  // an amount of 5 would raise this count.
  const size_t sends = CallCount("sendtoaddress");
  TLogCapture low;
  Q->DistributeQuibCoin(5);
  EXPECT_TRUE(low.Contains(u"ERROR: Insufficient master balance!"));
  // The balance check comes before the users are looked up, so not even their number is logged.
  EXPECT_FALSE(low.Contains(u"users with wallet addresses"));
  EXPECT_EQ(CallCount("sendtoaddress"), sends);
}

TEST_F(Coins, AWrongPasswordOrAMissingClientIsAFailedAnswer) {
  // The state holds 100 coins, but the passwords differ, so the balance request fails and is read
  // as 0. That stops the distribution by the same path as a low balance.
  State("{\"password\": \"another\", \"balance\": 100}");
  TLogCapture log;
  Q->DistributeQuibCoin(5);
  EXPECT_TRUE(log.Contains(u"Master wallet balance: 0 QUIB"));
  EXPECT_TRUE(log.Contains(u"ERROR: Insufficient master balance!"));
  // The path is changed on the running object and applies to the next call. A client that cannot
  // start yields an error text, which is refused like any other answer that is not an address.
  Q->QuibCoin.ClientPath = u"/nonexistent/QuibCoin-cli";
  Users({{1, nullptr}});
  Q->GenerateQuibCoinWallets();
  EXPECT_TRUE(log.Contains(
      u"ERROR: Failed to generate address for user 1: error: the coin client could not be started"));
}

TEST(CoinAddresses, OnlyTheCoinsFormIsAnAddress) {
  struct TCase {
    const char16_t* Text;
    bool Valid;
  };
  // The prefix has 5 characters, so these are 92 and 93 long, either side of the upper limit. They
  // are named variables because the table keeps pointers into them.
  const UnicodeString longest = u"quib1" + UnicodeString(87, u'q'),
                      tooLong = u"quib1" + UnicodeString(88, u'q');
  // The lower limit lies between 5 + 5 characters, refused, and 5 + 6, accepted. The rows ending
  // in b, i, o and 1 have six characters after the prefix, so it is the character that fails them
  // and not the length.
  const TCase cases[] = {
      {u"quib1qpzry9", true},
      {u"quib1qpzry", false},
      {u"quib1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq", true},
      {u"quib1qqqqqb", false},
      {u"quib1qqqqqi", false},
      {u"quib1qqqqqo", false},
      {u"quib1qqqqq1", false},
      {u"quib1QQQQQQ", false},
      {u"quib2qqqqqq", false},
      {u"quib1qqq qqq", false},
      {u"quib1x\" \"1000", false},
      {u"", false},
      {longest.c_str(), true},
      {tooLong.c_str(), false},
  };
  for (const TCase& c : cases) EXPECT_EQ(IsQuibAddress(c.Text), c.Valid) << StringToUTF8(c.Text);
}

}  // namespace
}  // namespace zp::test
