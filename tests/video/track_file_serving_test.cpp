// Track-file serving: the chunk size follows how a peer asks (losses shrink it, smooth reading grows it),
// each request gets one answer or none, and one peer's answers are held to the server's chunk rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "video/link_test_util.h"
#include "video/video_sync_server.h"

namespace zp {
namespace {

using test::TFakeLinkSource;
using test::TFrozenTicker;
using test::TLinkReader;
using test::WaitUntil;

struct TState {
  std::atomic<Int64> LastOffset{-1}, LastLength{0}, ChunkSize{65000}, Streak{0}, Repeats{0};
  TLinkServeState Ref() { return {&LastOffset, &LastLength, &ChunkSize, &Streak, &Repeats}; }
  // What the server does after answering a request.
  void Served(Int64 offset, Int64 n) {
    LastOffset = offset;
    LastLength = n;
  }
};

TEST(TrackFileServing, ChunkSizeAdaptsToHowThePeerAsks) {
  TState s;
  auto ask = [&](Int64 offset) {
    TLinkServeState r = s.Ref();
    const Int64 n = AdaptChunkSize(r, offset);
    s.Served(offset, n);
    return n;
  };
  EXPECT_EQ(s.ChunkSize.load(), 65000) << "right after a load";
  EXPECT_EQ(ask(0), 32000) << "the first request is a jump";
  // Nine in-order requests keep 32000; the tenth gets 33000, the twentieth 34000.
  Int64 offset = 32000;
  std::vector<Int64> sizes;
  for (int i = 1; i <= 20; ++i) {
    const Int64 n = ask(offset);
    sizes.push_back(n);
    offset += n;
  }
  EXPECT_EQ(sizes[8], 32000);
  EXPECT_EQ(sizes[9], 33000);
  EXPECT_EQ(sizes[18], 33000);
  EXPECT_EQ(sizes[19], 34000);
  // A lost chunk: the peer asks for the last offset again. Once changes nothing; a third time shrinks.
  const Int64 last = s.LastOffset.load();
  EXPECT_EQ(ask(last), 34000);
  EXPECT_EQ(ask(last), 33000);
  EXPECT_EQ(ask(last), 33000);
  EXPECT_EQ(ask(last), 32000);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ask(last), 32000) << "never below 32000";
  // Growth stops at 65000.
  s.ChunkSize = 64500;
  s.Streak = 9;
  EXPECT_EQ(ask(s.LastOffset.load() + s.LastLength.load()), 65000);
  EXPECT_EQ(ask(12345), 32000) << "a jump starts over";
}

// Over the wire: a peer that loses chunks gets smaller ones; the end of the file gives an empty chunk with
// the size; a request for a file the deck does not serve gets no answer.
TEST(TrackFileServing, PeerFetchesAFileWithLossesOverLoopback) {
  TFakeLinkSource fake;
  std::string file(500000, '\0');
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 7 + 3);
  fake.Files[1] = file;
  TOwned<TVideoSyncServer> server(New<TVideoSyncServer>(&fake, Word(0), u"127.0.0.1", [](int) { return 0; }));
  TLinkReader peer(server->GetBoundPort());
  auto fetch = [&](Byte deck, Byte index, Int64 offset) -> std::vector<Byte> {
    peer.RequestChunk(deck, index, offset);
    for (;;) {
      std::vector<Byte> d = peer.Receive(30000);
      if (d.empty()) return d;
      if (d.size() >= sizeof(TVideoFilePacket) && d[16] == VSyncKindFileChunk) return d;
    }
  };
  // A bad file index, then a good request: the first chunk to arrive answers the good one.
  peer.RequestChunk(1, 5, 0);
  const auto first = fetch(1, 0, 0);
  ASSERT_FALSE(first.empty());
  TVideoFilePacket head{};
  ASSERT_TRUE(ReadLinkRecord(first.data(), first.size(), head));
  EXPECT_EQ(+head.FileIndex, 0);
  EXPECT_EQ(Word{head.Count}, 32000);

  std::string got;
  Int64 offset = 0;
  std::vector<Int64> sizes;
  int requests = 0;
  while (offset < static_cast<Int64>(file.size())) {
    const auto d = fetch(1, 0, offset);
    ASSERT_FALSE(d.empty());
    ++requests;
    ASSERT_TRUE(ReadLinkRecord(d.data(), d.size(), head));
    ASSERT_TRUE(head.Header.IsChecksumValid());
    ASSERT_TRUE(head.IsCSValid());
    ASSERT_EQ(Int64{head.Offset}, offset);
    ASSERT_EQ(Int64{head.FileSize}, static_cast<Int64>(file.size()));
    ASSERT_EQ(d.size(), sizeof(TVideoFilePacket) + head.Count);
    sizes.push_back(head.Count);
    // After twelve clean chunks every chunk is "lost" twice: the peer asks for it again and keeps what
    // arrives the third time.
    if (requests > 12) {
      fetch(1, 0, offset);
      fetch(1, 0, offset);
    }
    got.append(reinterpret_cast<const char*>(d.data() + sizeof(TVideoFilePacket)), head.Count);
    offset += head.Count;
  }
  EXPECT_EQ(*std::max_element(sizes.begin(), sizes.end()), 33000) << "ten chunks in order grew the size";
  EXPECT_EQ(got, file);
  EXPECT_EQ(fake.Serve[1].ChunkSize.load(), 32000) << "losses kept the chunks small";

  const auto end = fetch(1, 0, static_cast<Int64>(file.size()));
  ASSERT_EQ(end.size(), sizeof(TVideoFilePacket));
  ASSERT_TRUE(ReadLinkRecord(end.data(), end.size(), head));
  EXPECT_EQ(Word{head.Count}, 0);
  EXPECT_EQ(Int64{head.FileSize}, static_cast<Int64>(file.size()));
}

// One peer asking as fast as it can is answered up to the burst, then at the chunk rate of the ticker.
TEST(TrackFileServing, AnswersToOnePeerAreRateLimited) {
  TFrozenTicker ticker;
  TFakeLinkSource fake;
  fake.Files[0] = std::string(1 << 20, 'z');
  TOwned<TVideoSyncServer> server(New<TVideoSyncServer>(&fake, Word(0), u"127.0.0.1", [](int) { return 0; }));
  TLinkReader peer(server->GetBoundPort());
  // One new peer per burst, kept to the end so that no later one gets its port: the ticker stands still,
  // so only a peer's first appearance tells that its greeting was handled.
  std::vector<std::unique_ptr<TLinkReader>> markers;
  auto burst = [&](int n) {
    for (int i = 0; i < n; ++i) peer.RequestChunk(0, 0, 0);
    // The listener handles datagrams in order: once the marker is known, every request was handled.
    markers.push_back(std::make_unique<TLinkReader>(server->GetBoundPort()));
    const Word marker = markers.back()->Port();
    markers.back()->Hello();
    EXPECT_TRUE(WaitUntil([&] {
      for (const auto& p : server->Peers())
        if (p.Port == marker) return true;
      return false;
    }));
    Int64 bytes = 0;
    int answers = 0;
    for (const auto& d : peer.Drain())
      if (d.size() >= sizeof(TVideoFilePacket) && d[16] == VSyncKindFileChunk) {
        bytes += static_cast<Int64>(d.size());
        ++answers;
      }
    return std::make_pair(answers, bytes);
  };
  const auto [answered, bytes] = burst(100);
  EXPECT_GT(answered, 0);
  EXPECT_LT(answered, 100);
  EXPECT_LE(static_cast<double>(bytes), TVideoSyncServer::ChunkBurstBytes);
  // Nothing more while the ticker stands still.
  EXPECT_EQ(burst(5).first, 0);
  // A tenth of a second refills a tenth of the rate.
  ticker.Advance(100);
  const auto [later, laterBytes] = burst(100);
  EXPECT_GT(later, 0);
  EXPECT_LE(static_cast<double>(laterBytes), TVideoSyncServer::ChunkBytesPerSecond / 10 + 65045);
}

}  // namespace
}  // namespace zp
