// The review of flagged searches on the upgraded schema: an empty queue asks nothing.
#include <gtest/gtest.h>

#include "ai/review/flagged_searches.h"
#include "review_chat_fixture.h"

namespace zp {
namespace {

class FlaggedSearches : public test::ReviewChatFixture {
 protected:
  void SetUp() override {
    ReviewChatFixture::SetUp();
    MasterLink.Execute("UPDATE flaggedsearch SET aiexamined=1");
  }
  std::vector<UnicodeString> Run() {
    std::vector<UnicodeString> lines;
    AIAssistReexamineFlaggedSearches(*Q, [&](const UnicodeString& s) { lines.push_back(s); });
    return lines;
  }
};

TEST_F(FlaggedSearches, AnEmptyQueueAsksNothing) {
  EXPECT_EQ(Run(), std::vector<UnicodeString>{u"No flagged searches to process"});
  EXPECT_EQ(Chat.ChatCount(), 0u);
}

}  // namespace
}  // namespace zp
