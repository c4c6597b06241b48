#include "ai/clients/chat_answer.h"

#include <gtest/gtest.h>

#include "foundation/base/utf.h"
#include "foundation/formats/json.h"

namespace zp::test {
namespace {

// What the document reader makes of raw: the first choice's message content, or nothing when it fails
// or finds no string there.
bool DocumentAnswer(UnicodeStringView raw, UnicodeString& text) {
  try {
    TJSONHolder doc = StrToJSONH(raw);
    TJSON* choices = doc->o()->FindMember(u"choices");
    if (!choices || choices->GetICount() < 1) return false;
    TJSON* content = choices->ElementAt(0)->GetNode(u"message.content");
    text = content->GetAsString();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// Every text the reader takes gives the answer the document reader gives; every other text is left to
// the document reader, however lenient that one is with it.
TEST(ChatAnswerText, TakesPlainAnswersAndLeavesTheRestToTheDocumentReader) {
  struct {
    const char16_t* Raw;
    const char16_t* Taken;  // the answer read, nullptr when the reader gives the text up
  } rows[] = {
      {u"{\"id\":\"x\",\"choices\":[{\"index\":0,\"message\":{\"role\":\"assistant\",\"content\":\"3\"},"
       u"\"finish_reason\":\"stop\"}],\"usage\":{\"total_tokens\":12,\"cost\":-1.5e-3}}",
       u"3"},
      {u" \r\n{ \"choices\" : [ { \"message\" : { \"content\" : \"  spaced  \" } } ] }\n", u"  spaced  "},
      {u"{\"choices\":[{\"message\":{\"content\":\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\\u00e9\\u20AC\"}}]}",
       u"a\"b\\c/d\b\f\n\r\t\u00E9\u20AC"},
      {u"{\"choices\":[{\"message\":{\"content\":\"\\ud83c\\udfb5 and a lone \\udfb5\"}}]}",
       u"\U0001F3B5 and a lone \xDFB5"},
      {u"{\"choices\":[{\"message\":{\"content\":\"Beyonc\u00E9 "
       u"\u266B\"}},{\"message\":{\"content\":\"2\"}}]}",
       u"Beyonc\u00E9 \u266B"},
      {u"{\"choices\":[{\"message\":{\"content\":\"\"}}]}", u""},
      {u"{\"x\":[[[{\"y\":[true,false,null,0,-0.5,10E+2]}]]],\"choices\":[{\"message\":{\"content\":\"ok\"}}]"
       u"}",
       u"ok"},
      // Given up: the document reader decides.
      {u"", nullptr},
      {u"<html>busy</html>", nullptr},
      {u"{\"error\":\"quota\"}", nullptr},
      {u"{\"choices\":[]}", nullptr},
      {u"{\"choices\":{\"message\":{\"content\":\"not a list\"}}}", nullptr},
      {u"{\"choices\":[{\"message\":{}}]}", nullptr},
      {u"{\"choices\":[{\"message\":{\"content\":42}}]}", nullptr},
      {u"{\"choices\":[{\"message\":{\"content\":null}}]}", nullptr},
      {u"{\"choices\":[{\"message\":{\"content\":\"first\",\"content\":\"second\"}}]}", nullptr},
      {u"{\"choices\":[{\"message\":{\"content\":\"a\"}}],\"choices\":[{\"message\":{\"content\":\"b\"}}]}",
       nullptr},
      {u"{\"cho\\u0069ces\":[{\"message\":{\"content\":\"escaped name\"}}]}", nullptr},
      {u"{\"choices\":[{\"message\":{\"content\":\"ok\"}}]} trailing", nullptr},
      {u"{\"choices\":[{\"message\":{\"content\":\"ok\"}}],}", nullptr},
      {u"{\"choices\":[{\"message\":{\"content\":\"ok\"}}]", nullptr},
      {u"{\"choices\":[{\"message\":{\"content\":\"raw\nline\"}}]}", nullptr},
      {u"{\"choices\":[{\"message\":{\"content\":\"nul \\0 escape\"}}]}", nullptr},
      {u"{\"choices\":[{\"message\":{\"content\":\"ok\"}}],\"n\":01}", nullptr},
      {u"{\"choices\":[{\"message\":{\"content\":\"ok\"}}],\"n\":True}", nullptr},
      {u"{'choices':[{'message':{'content':'single'}}]}", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(StringToUTF8(row.Raw));
    UnicodeString text = u"unchanged";
    const bool taken = ReadChatAnswerText(row.Raw, text);
    EXPECT_EQ(taken, row.Taken != nullptr);
    if (!taken) {
      EXPECT_EQ(text, u"unchanged");
      continue;
    }
    EXPECT_EQ(text, row.Taken);
    UnicodeString document;
    ASSERT_TRUE(DocumentAnswer(row.Raw, document));
    EXPECT_EQ(document, text) << "both readers give the same answer";
  }
}

// Deep nesting is left to the document reader, which has its own bound.
TEST(ChatAnswerText, DeepNestingIsGivenUp) {
  UnicodeString deep = u"{\"choices\":[{\"message\":{\"content\":\"ok\"}}],\"d\":";
  for (int i = 0; i < 100; ++i) deep += u"[";
  for (int i = 0; i < 100; ++i) deep += u"]";
  deep += u"}";
  UnicodeString text;
  EXPECT_FALSE(ReadChatAnswerText(deep, text));
  UnicodeString shallow = u"{\"choices\":[{\"message\":{\"content\":\"ok\"}}],\"d\":";
  for (int i = 0; i < 50; ++i) shallow += u"[";
  for (int i = 0; i < 50; ++i) shallow += u"]";
  shallow += u"}";
  EXPECT_TRUE(ReadChatAnswerText(shallow, text));
  EXPECT_EQ(text, u"ok");
}

}  // namespace
}  // namespace zp::test
