// The voice assembler against the stand-in speech service: which voice speaks which segment, the
// context texts each request carries, the cutting of over-long segments, and the alias table in the
// settings.
#include "ai/clients/voice_assembler.h"

#include "foundation/config/app_params.h"
#include "foundation/formats/json.h"
#include "speech_fixture.h"

namespace zp {
namespace {

class VoiceAssembler : public test::SpeechServerTest {
 protected:
  void SetUp() override {
    SpeechServerTest::SetUp();
    APPut(u"VoiceAliasCount", u"0");
    A = New<TvoiceAssembler>();
    A->AliasVoice(u"NAR", u"narVoice1");
    A->AliasVoice(u"BOB", u"bobVoice2");
  }
  void TearDown() override {
    if (A) A->Free();
    SpeechServerTest::TearDown();
  }
  struct TSpoken {
    std::string Voice, Text, Prev, Next;
  };
  std::vector<TSpoken> Spoken() {
    std::vector<TSpoken> out;
    for (const auto& r : SpeechRequests()) {
      TSpoken s;
      const size_t from = r.Target.find("-speech/") + 8;
      s.Voice = r.Target.substr(from, r.Target.find('?') - from);
      TJSONHolder doc = StrToJSONH(std::string_view(r.Body));
      auto member = [&](const char16_t* name) {
        TJSON* m = doc->o()->FindMember(name);
        return m ? StringToUTF8(m->GetAsString()) : std::string();
      };
      s.Text = member(u"text");
      s.Prev = member(u"previous_text");
      s.Next = member(u"next_text");
      out.push_back(s);
    }
    return out;
  }
  TvoiceAssembler* A = nullptr;
};

TEST_F(VoiceAssembler, SegmentsTheirVoicesAndTheirContext) {
  const auto pieces = A->GenerateFromMarkup_SS(u"Intro text [[[bob]]] Hello there [[[BOB]]][[[NAR]]]Goodbye");
  // The alias-only segment is dropped and takes no slot.
  ASSERT_EQ(pieces.size(), 3u);
  for (const auto& p : pieces) EXPECT_TRUE(p && p->o());
  const auto s = Spoken();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].Voice, "narVoice1");  // text before the first segment mark: the narrator
  EXPECT_EQ(s[0].Text, "Intro text");
  EXPECT_EQ(s[0].Prev, "");
  EXPECT_EQ(s[0].Next, "  Hello there  Goodbye");
  EXPECT_EQ(s[1].Voice, "bobVoice2");  // the alias in another letter case
  EXPECT_EQ(s[1].Text, "Hello there");
  EXPECT_EQ(s[1].Prev, " Intro text ");
  EXPECT_EQ(s[1].Next, " Goodbye");
  EXPECT_EQ(s[2].Voice, "narVoice1");
  EXPECT_EQ(s[2].Prev, "  Hello there  Intro text ");  // nearest segment first

  // The context stops once it reaches its length, trimmed.
  const std::vector<UnicodeString> sl = {u"A]]]one", u"two", u"B]]]three"};
  EXPECT_EQ(BuildNext(sl, 0, 4), u"two");
  EXPECT_EQ(BuildPrev(sl, 2, 100), u" two one");
  EXPECT_EQ(BuildNext(sl, 2, 100), u"");
}

TEST_F(VoiceAssembler, TheReactingGeneratorCutsLongSegments) {
  struct Case {
    const char* Name;
    UnicodeString Markup;
    std::vector<std::string> Voices;
    std::vector<size_t> Lengths;
  } cases[] = {
      // 6000 units with CR LF at unit 4000 of the segment: two pieces, the second by the narrator.
      {"carriage return",
       u"[[[BOB]]]" + UnicodeString(3994, u'a') + u"\r\n" + UnicodeString(1998, u'b'),
       {"bobVoice2", "narVoice1"},
       {3994, 1998}},
      // No carriage return at all: cut at the limit until every piece is short enough.
      {"no carriage return",
       UnicodeString(10000, u'c'),
       {"narVoice1", "narVoice1", "narVoice1"},
       {4899, 4899, 202}},
  };
  for (const auto& c : cases) {
    Server.ClearRequests();
    int reacted = 0;
    A->GenerateFromMarkup_SS_React(c.Markup, [&](TSoundStreamHolder h) { reacted += h && h->o() ? 1 : 0; });
    const auto s = Spoken();
    std::vector<std::string> voices;
    std::vector<size_t> lengths;
    for (const auto& x : s) {
      voices.push_back(x.Voice);
      lengths.push_back(x.Text.size());
    }
    EXPECT_EQ(voices, c.Voices) << c.Name;
    EXPECT_EQ(lengths, c.Lengths) << c.Name;
    EXPECT_EQ(reacted, static_cast<int>(c.Voices.size())) << c.Name;
  }
  EXPECT_EQ(Spoken()[1].Text.substr(0, 1), "c");

  // An alias without a voice ends the generator after the segments before it were handed on.
  int reacted = 0;
  EXPECT_EQ(test::MessageOf([&] {
              A->GenerateFromMarkup_SS_React(u"Hello[[[Zed]]]Hi", [&](TSoundStreamHolder) { ++reacted; });
            }),
            u"ECritical: voiceid can't be blank for alias:Zed");
  EXPECT_EQ(reacted, 1);
}

TEST_F(VoiceAssembler, AliasesAreKeptInTheSettings) {
  A->AliasVoice(u"alice", u"aliceVoice3");
  A->AliasVoice(u"ALICE", u"aliceVoice4");  // the same alias, as now written
  A->Free();
  A = nullptr;
  EXPECT_EQ(APGet(u"VoiceAliasCount", Int64(0)), 3);
  EXPECT_EQ(APGet(u"VoiceAlias2", u""), u"ALICE");
  EXPECT_EQ(APGet(u"VoiceID2", u""), u"aliceVoice4");

  Server.VoicesBody = "{\"voices\":[{\"voice_id\":\"v9\",\"name\":\"Stand-in nine\"}]}";
  A = New<TvoiceAssembler>();
  ASSERT_EQ(A->Voices.size(), 1u);
  EXPECT_EQ(A->Voices[0].Name, u"Stand-in nine");
  EXPECT_EQ(A->GetVoiceIDForAlias(u"Alice"), u"aliceVoice4");
  EXPECT_EQ(A->GetVoiceIDForAlias(u""), u"narVoice1");
  EXPECT_EQ(A->GetVoiceIDForAlias(u"nobody"), u"");
  EXPECT_EQ(A->CurrentChapterPath(), A->Folder + u"000/");

  std::vector<UnicodeString> actors;
  A->ScanForNewActors(u"[[[Bob]]]a[[[Bob]]]b[[[x]]]c[[[Bob]]]d no alias",
                      [&](const UnicodeString& a) { actors.push_back(a); });
  EXPECT_EQ(actors, (std::vector<UnicodeString>{u"Bob", u"Bob", u"x", u"Bob"}));
}

}  // namespace
}  // namespace zp
