/*
 * Pins the exact results of the string routines for HTTP messages, encodings, URLs and HTML,
 * mostly by comparing literal input with literal output. Lookups that find nothing generally yield
 * an empty string or zero, while bad digits, IDs and headers raise HTTPException, often with its
 * text compared as well. Encoders are checked together with their decoders, both on chosen values
 * and on random ones. The random generators have fixed seeds, so a failing run can be repeated.
 * The last test looks at no results and only requires that the parsers cope with arbitrary text.
 */
#include "net/http/web_strings.h"

#include <gtest/gtest.h>

#include <random>

#include "foundation/base/utf.h"
#include "support/gtest_printers.h"

namespace zp::web {
namespace {

// Whichever blank line comes first ends the head, so "X\n\nmid\r\n\r\nend" is split after "X\n\n"
// and the later CRLF pair stays in the content. The head keeps its separator. Without a separator
// both parts are empty; the text is not treated as content.
TEST(WebStrings, HeadSeparatorPrefersTheEarlierOfBareLfAndCrLf) {
  struct Case {
    UnicodeString msg, head, content;
  } cases[] = {
      {u"GET / HTTP/1.1\r\nA: 1\r\n\r\nbody", u"GET / HTTP/1.1\r\nA: 1\r\n\r\n", u"body"},
      {u"HTTP/1.0 200 OK\nA: 1\n\nbody", u"HTTP/1.0 200 OK\nA: 1\n\n", u"body"},
      {u"X\n\nmid\r\n\r\nend", u"X\n\n", u"mid\r\n\r\nend"},
      {u"X\r\n\r\nmid\n\nend", u"X\r\n\r\n", u"mid\n\nend"},
      {u"no separator\r\n", u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractHeader(c.msg), c.head) << U8(c.msg);
    EXPECT_EQ(ExtractContent(c.msg), c.content) << U8(c.msg);
  }
  EXPECT_TRUE(IsHeaderComplete(u"a\n\n"));
  // The same text completes a header but not a footer: a pair of bare LFs is not enough there.
  EXPECT_FALSE(IsFooterComplete(u"a\n\n"));
}

TEST(WebStrings, RequestAndStatusLines) {
  EXPECT_EQ(GetCommand(u"GET /a HTTP/1.1\r\n"), u"GET");
  EXPECT_EQ(GetDocument(u"GET /a HTTP/1.1\r\n"), u"/a");
  // The document is recognised only when something follows it on the line; "GET /a" alone gives
  // nothing.
  EXPECT_EQ(GetDocument(u"GET /a"), u"");
  EXPECT_EQ(ChangeDocument(u"GET /a HTTP/1.1\r\n", u"/b"), u"GET /b HTTP/1.1\r\n");
  EXPECT_EQ(GetResultCode(u"HTTP/1.1 404 Not Found\r\n"), u"404");
  EXPECT_EQ(GetResultMessage(u"HTTP/1.1 404 Not Found\r\n"), u"Not Found");
  // A status line without its line end counts as incomplete, so neither the code nor the message
  // is returned although both are present.
  EXPECT_EQ(GetResultCode(u"HTTP/1.1 404 Not Found"), u"");
  EXPECT_EQ(GetResultMessage(u"HTTP/1.1 404 Not Found"), u"");
}

TEST(WebStrings, HeaderParameters) {
  const UnicodeString head = u"HTTP/1.1 200 OK\r\ncontent-type: text/html\r\nX-A: one\r\nX-A: two\r\n\r\n";
  EXPECT_EQ(GetHeaderParam(head, u"Content-Type"), u"text/html");
  // The last argument is an occurrence number counted from 1. Asking for the third of two X-A
  // lines gives an empty string.
  EXPECT_EQ(GetHeaderParam(head, u"X-A", 2), u"two");
  EXPECT_EQ(GetHeaderParam(head, u"X-A", 3), u"");
  EXPECT_EQ(GetHeaderParam(head, u"Missing"), u"");
  // Only one space after the colon belongs to the syntax; the second one is kept as part of the
  // value.
  EXPECT_EQ(GetHeaderParam(u"A:  v\nB: w", u"A"), u" v");
  EXPECT_EQ(GetHeaderParamXX(head, u"CONTENT-TYPE"), u"text/html");
  // This variant finds a name only after an LF, so a parameter on the very first line is not seen.
  // In a whole message the request or status line takes that place.
  EXPECT_EQ(GetHeaderParamXX(u"X-A: first-line-not-after-LF\r\n", u"X-A"), u"");
  // Only the first of the two X-A lines changes, and its name keeps the spelling of the message,
  // not that of the argument. An absent name adds nothing.
  EXPECT_EQ(ChangeHeaderParam(head, u"x-a", u"new"),
            u"HTTP/1.1 200 OK\r\ncontent-type: text/html\r\nX-A: new\r\nX-A: two\r\n\r\n");
  EXPECT_EQ(ChangeHeaderParam(head, u"none", u"v"), head);
  // The new line goes in front of the blank line, and whatever followed the header is dropped from
  // the result.
  EXPECT_EQ(AddHeaderParam(u"GET / HTTP/1.1\r\nA: 1\r\n\r\nignored", u"B", u"2"),
            u"GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\n\r\n");
  try {
    AddHeaderParam(u"GET /\r\n", u"B", u"2");
    FAIL();
  } catch (const HTTPException& e) {
    EXPECT_EQ(e.Message(), u"Invalid HTTP Header in AddHeaderParam: GET /\r\n");
  }
  // The value is taken from the second line, past its padding, and not from the lower-case line
  // that holds 5.
  EXPECT_EQ(HackContentLength(u"content-length: 5\r\nX: y\r\nContent-Length:   12\r\n"), 12);
  EXPECT_EQ(HackContentLength(u"X: y\r\n"), 0);
  // Each bare LF gains a CR, even at the very start, while an existing CRLF is not doubled.
  EXPECT_EQ(RepairLinuxHTTPString(u"\na\r\nb\nc"), u"\r\na\r\nb\r\nc");
  UnicodeString h = u"HEAD\r\n\r\n";
  // The blank line that closed the header is removed, so the footer's own blank line ends the
  // merged block.
  MergeHeaderAndFooter(h, u"F: 1\r\n\r\n");
  EXPECT_EQ(h, u"HEAD\r\nF: 1\r\n\r\n");
}

TEST(WebStrings, ChunkDecoding) {
  // The size is hexadecimal: 1a is 26, the length of the alphabet. The extension after the
  // semicolon is ignored, and the CRLF behind the data is consumed, so the rest starts directly at
  // the next size line.
  UnicodeString chunk = u"1a;ext=1\r\nabcdefghijklmnopqrstuvwxyz\r\n5\r\nhello\r\n0\r\n\r\n", rest;
  DecodeChunk(chunk, rest);
  EXPECT_EQ(chunk, u"abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(rest, u"5\r\nhello\r\n0\r\n\r\n");
  // A zero size yields no data and leaves the trailer lines in the rest for the caller.
  chunk = u"0\r\nTrailer: x\r\n\r\n";
  DecodeChunk(chunk, rest);
  EXPECT_EQ(chunk, u"");
  EXPECT_EQ(rest, u"Trailer: x\r\n\r\n");
  EXPECT_EQ(GetChunkLength(u"FF \r\n"), 255);
  try {
    GetChunkLength(u"zz\r\n");
    FAIL();
  } catch (const HTTPException& e) {
    EXPECT_EQ(e.Message(), u"illegal chunk lenght value was: zz -- z is not a valid haxadecimal digit");
  }
  try {
    // Without a line end the size may still be incomplete, so this raises instead of returning 26.
    GetChunkLength(u"1a");
    FAIL();
  } catch (const HTTPException& e) {
    EXPECT_EQ(e.Message(), u"Error decoding chunked transfer-encoded response");
  }
  // A size larger than the data keeps what there is.
  chunk = u"10\r\nabc";
  // The size 10 means 16 characters, but only three follow.
  DecodeChunk(chunk, rest);
  EXPECT_EQ(chunk, u"abc");
  EXPECT_EQ(rest, u"");
}

// Characters outside ASCII are escaped as their UTF-8 bytes: U+00E9 becomes C3 A9, and the
// surrogate pair of U+1F600 becomes one four-byte sequence. The escape character is a parameter,
// so decoding must be given the same one. Empty text is written as $02 with the dollar sign but
// stays empty with the percent sign.
TEST(WebStrings, PercentEncodingsAndRoundTrips) {
  struct Case {
    UnicodeString text;
    char16_t escape;
    UnicodeString encoded;
  } cases[] = {
      {u"a b/c", u'%', u"a%20b%2Fc"},
      {u"A-z_.~[]^`09", u'%', u"A-z_.~[]^`09"},
      {u"\u00e9", u'%', u"%C3%A9"},
      {u"\u263a", u'%', u"%E2%98%BA"},
      {u"\U0001F600", u'%', u"%F0%9F%98%80"},
      {u"", u'$', u"$02"},
      {u"", u'%', u""},
      {u"x y", u'$', u"x$20y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeWebString(c.text, c.escape), c.encoded) << U8(c.encoded);
    EXPECT_EQ(DecodeWebString(c.encoded, UnicodeString(1, c.escape)), c.text) << U8(c.encoded);
  }
  EXPECT_EQ(DecodeWebString(u"a+b%41"), u"a bA");
  // A truncated escape is dropped without raising, and so is the one with invalid digits below.
  EXPECT_EQ(DecodeWebString(u"abc%4"), u"abc");
  EXPECT_EQ(DecodeWebString(u"%E9t%E9"), u"\u00e9t\u00e9") << "a lone high byte is a Latin-1 character";
  EXPECT_EQ(DecodeWebString(u"ab%zz"), u"ab");
  EXPECT_EQ(EncodeTAGString(u"a b/c?d=e&f<g"), u"a b/c?d=e&f%3Cg");
  // Markup characters become entities, but other characters are written as a percent sign and
  // their code in hexadecimal. U+263A therefore gives %263A here, not the UTF-8 bytes that
  // EncodeWebString writes.
  EXPECT_EQ(EncodeXMLString(u"a&b<c>\"d\u263a\u0001"), u"a&amp;b&lt;c&gt;\"d%263A%01");
  EXPECT_EQ(EncodeXMLString(u"", u'#'), u"#02");
  // The unknown short entity &zz; vanishes, which leaves two spaces, while the longer &abcdefg; is
  // kept as plain text.
  EXPECT_EQ(XMLStringToPlainText(u"&lt;b&gt; &amp; &#65; &zz; &abcdefg;"), u"<b> & A  &abcdefg;");

  std::mt19937 gen(7);
  for (int i = 0; i < 300; ++i) {
    UnicodeString s;
    const int n = static_cast<int>(gen() % 12);
    for (int k = 0; k < n; ++k) {
      // Staying below 0xD000 avoids the surrogate range, since an unpaired surrogate has no valid
      // UTF-8 form and could not survive the round trip.
      char16_t c = static_cast<char16_t>(gen() % 0xD000);
      if (c == 0) c = u'a';
      s.push_back(c);
    }
    EXPECT_EQ(DecodeWebString(EncodeWebString(s)), s);
  }
}

// References are decimal and padded to at least three digits, so "<" (60) becomes 060. An opening
// bracket is replaced only when another one follows it: in "[[[" the first two change and the last
// stays. A surrogate pair gives a single reference.
TEST(WebStrings, AmpEncodeReferences) {
  struct Case {
    UnicodeString in, out;
  } cases[] = {
      {u"<", u"&#060;"},
      {u"a b!%(),.;?]", u"a b!%(),.;?]"},
      {u"[[", u"&#091;["},
      {u"[[[", u"&#091;&#091;["},
      {u"[x", u"[x"},
      {u"\U0001F600", u"&#128512;"},
      {u"&\"@:", u"&#038;&#034;&#064;&#058;"},
      {u"\u00e9z", u"&#233;z"},
  };
  for (const auto& c : cases) EXPECT_EQ(AmpEncode(c.in), c.out) << U8(c.out);
}

TEST(WebStrings, SmallTextRoutines) {
  EXPECT_EQ(EncodeInlineURL(u"a?b&c"), u"a^b*c");
  EXPECT_EQ(DecodeInlineURL(u"a^b*c"), u"a?b&c");
  EXPECT_EQ(SlashDot(u"a/b/c"), u"a.b.c");
  // The last line gets its <BR> even though no line break follows it.
  EXPECT_EQ(CRToBR(u"a\r\nb\nc"), u"a<BR>b<BR>c<BR>");
  EXPECT_EQ(StringListToHTML({u"a", u"b"}), u"a<br/>b<br/>");
  // Each item is split at its first equals sign, so the second one belongs to the value and is
  // escaped as %3D. An item without one gets an empty value, and two fixed pairs end the result.
  EXPECT_EQ(Flashify({u"a b=c=d", u"e"}), u"a%20b=c%3Dd&e=&loaded=1&somevaraiable=1");
  EXPECT_EQ(ClipLeft(u"key=value", u"="), u"value");
  EXPECT_EQ(ClipRight(u"key=value", u"="), u"key");
  EXPECT_EQ(ClipLeft(u"kv", u"="), u"");
  // Positions count from 1, which leaves 0 free to mean not found.
  EXPECT_EQ(LastPos(u"ab", u"abcab"), 4);
  EXPECT_EQ(LastPos(u"x", u"abc"), 0);
  EXPECT_TRUE(StrToBool(u"YES"));
  EXPECT_TRUE(StrToBool(u"On"));
  EXPECT_FALSE(StrToBool(u"1"));
  EXPECT_EQ(BoolToStr(true), u"TRUE");
  EXPECT_EQ(HexToInt(u" 1aF "), 0x1AF);
  // The result is signed, so eight F digits read as -1.
  EXPECT_EQ(HexToInt(u"FFFFFFFF"), -1);
  EXPECT_THROW(DigitToInteger(u'g'), HTTPException);
  // Shortened values keep three digits and are cut, not rounded: 999999 gives 999K and 2147483647
  // gives 2.14G. At 9999 the number is still written in full.
  struct S {
    LongInt n;
    UnicodeString s;
  } simp[] = {{0, u"0"},           {9999, u"9999"},      {12345, u"12.3K"},     {999999, u"999K"},
              {1234567, u"1.23M"}, {123456789, u"123M"}, {2147483647, u"2.14G"}};
  for (const auto& c : simp) EXPECT_EQ(Simplify(c.n), c.s);
  UnicodeString b = u"abcdef";
  // Both bounds count from 1 and are inclusive, so 2 to 4 covers "bcd". An upper bound past the
  // end, such as 99 below, stops at the last character.
  BlankString(b, u'*', 2, 4);
  EXPECT_EQ(b, u"a***ef");
  BlankString(b, u'-', 5, 99);
  EXPECT_EQ(b, u"a***--");
  const UnicodeString r = RandomHTTPString(20);
  ASSERT_EQ(r.size(), 20u);
  for (char16_t c : r) EXPECT_TRUE(c >= u'a' && c <= u'z');
  LongInt n = -1;
  UnicodeString rest;
  // With two dashes the split is ambiguous and raises. One dash separates number and name; without
  // a dash the number is 0 and the whole text is the name.
  EXPECT_ANY_THROW(SplitAccount(u"12-ab-cd", n, rest));
  SplitAccount(u"42-name", n, rest);
  EXPECT_EQ(n, 42);
  EXPECT_EQ(rest, u"name");
  SplitAccount(u"plain", n, rest);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(rest, u"plain");
  SplitAccount(u"abc-", n, rest);
  EXPECT_EQ(rest, u"abc");
  EXPECT_EQ(SimpleDecrypt(SimpleEncrypt(u"secret")), u"secret");
  EXPECT_NE(SimpleEncrypt(u"secret"), u"secret");
}

TEST(WebStrings, StaticHashRoundTrip) {
  std::mt19937 gen(11);
  for (int i = 0; i < 2000; ++i) {
    const auto v = static_cast<LongInt>(gen());
    const UnicodeString h = IntToStaticHash(v);
    ASSERT_EQ(h.size(), 19u);
    EXPECT_EQ(h[4], u'-');
    EXPECT_EQ(StaticHashToInt(h), v);
  }
  // Empty text reads as 0, whereas other malformed text raises with the offending text in the
  // message.
  EXPECT_EQ(StaticHashToInt(u""), 0);
  try {
    StaticHashToInt(u"zz");
    FAIL();
  } catch (const HTTPException& e) {
    EXPECT_EQ(e.Message(), u"zz is not a valid ID");
  }
}

TEST(WebStrings, UrlRoutines) {
  UnicodeString host, doc;
  DecodeURL(u"example.com", host, doc);
  EXPECT_EQ(host, u"example.com");
  EXPECT_EQ(doc, u"/");
  // The scheme is matched regardless of case, and https puts its default port into the host. The
  // plain host above gets no port, and its missing path becomes "/".
  DecodeURL(u"HTTPS://h.org/a/b?x", host, doc);
  EXPECT_EQ(host, u"h.org:443");
  EXPECT_EQ(doc, u"/a/b?x");
  // Slashes in the query and the fragment do not count when the last path segment is cut off.
  EXPECT_EQ(ExtractWebPath(u"http://h/a/b.html?q=/x#f/g"), u"http://h/a");
  EXPECT_EQ(AdjustWebPath(u"a"), u"a/");
  EXPECT_EQ(AdjustWebPath(u""), u"");
  EXPECT_EQ(ExtractURLPath(u"http://h/a/b"), u"http://h/a/");
  EXPECT_EQ(AdjustURLForParams(u"http://h/a"), u"http://h/a?");
  EXPECT_EQ(AdjustURLForParams(u"http://h/a?x=1"), u"http://h/a?x=1&");
  // An existing question mark always leads to an ampersand, even when no parameter follows it yet.
  EXPECT_EQ(AdjustURLForParams(u"http://h/a?"), u"http://h/a?&");
  EXPECT_EQ(ApplyRelativeURL(u"http://h/a/b", u"/c"), u"http://h/c");
  // A bare name replaces the last segment, so b gives way to c, while a leading slash replaces the
  // whole path. CombineUrls below instead appends to the complete base.
  EXPECT_EQ(ApplyRelativeURL(u"http://h/a/b", u"c"), u"http://h/a/c");
  EXPECT_EQ(ApplyRelativeURL(u"http://h/a/b", u"HTTP://x/"), u"HTTP://x/");
  EXPECT_EQ(CombineUrls(u"http://h/a", u"b"), u"http://h/a/b");
  EXPECT_EQ(CombineUrls(u"", u"b"), u"");
  EXPECT_EQ(CombineUrls(u"http://h/", u"//cdn/x"), u"//cdn/x");
  EXPECT_EQ(ExtractURLFileName(u"http://h/a/file.mp3?x=1"), u"file.mp3");
  EXPECT_EQ(ExtractWebRootPath(u"h.org/a/b"), u"http:///a/b/");
  EXPECT_EQ(MakeSecureURL(u"HTTP://h"), u"https://h");
  EXPECT_EQ(MakeSecureURL(u"ftp://h"), u"ftp://h");
  EXPECT_TRUE(IsValidURL(u"http://h/a?b=c"));
  for (const UnicodeString bad : {u"a\rb", u"a(b", u"a'b", u"a{b", u"a<b", u"javascript:x"})
    EXPECT_FALSE(IsValidURL(bad));
}

TEST(WebStrings, DecodeURLParams) {
  UnicodeString path;
  // Both &amp; and & separate pairs, the fragment is cut off, and only the first equals sign
  // splits name from value. GetItemEx returns its second argument for a missing name, so "?" tells
  // an absent parameter from one with an empty value.
  auto l = DecodeURLParams(u"http://h/p?a=1&amp;b=x=y&flag&c=#frag", path);
  EXPECT_EQ(path, u"http://h/p");
  TNameValuePairList* list = l->o();
  EXPECT_EQ(list->GetItemEx(u"a", u"?"), u"1");
  EXPECT_EQ(list->GetItemEx(u"b", u"?"), u"x=y");
  EXPECT_TRUE(list->Has(u"flag"));
  EXPECT_EQ(list->GetItemEx(u"flag", u"?"), u"");
  EXPECT_TRUE(list->Has(u"c"));
  EXPECT_EQ(list->GetItemCount(), 4);
  // The last piece counts only with "=".
  auto l2 = DecodeURLParams(u"/p?a=1&last", path);
  EXPECT_EQ(l2->o()->GetItemCount(), 1);
  EXPECT_EQ(path, u"/p");
}

TEST(WebStrings, LinksInHtml) {
  const UnicodeString html =
      u"<a href=\"/x\">one</a><A HREF = 'rel/y' >two</a><a href=http://o.org/z>three</a>"
      u"<a href=\"#top\">t</a><a href=\"javascript:void(0)\">j</a><a href='mailto:a@b'>m</a>"
      u"<a href=\"HTTP://O.ORG/Z\">dup</a><a href=\"//cdn/q\">cdn</a><link href=>";
  // Fragment, javascript and mailto links are left out, as is the empty href. The upper-case copy
  // of the o.org link counts as a duplicate because case is ignored. Links with their own host
  // pass unchanged; others are put behind the base and a slash.
  EXPECT_EQ(ExtractLinks(u"http://h/base", html),
            u"http://h/base//x\r\nhttp://h/base/rel/y\r\nhttp://o.org/z\r\n//cdn/q\r\n");
  // With no base a relative link cannot be resolved and is left out.
  EXPECT_EQ(ExtractLinks(u"", u"<a href=\"rel\">x</a>"), u"");

  const UnicodeString page = u"<a class=x href=\"/page2\">Next</a> <a href=/p3 >Next</a>";
  EXPECT_EQ(FindLinkInHTML(u"http://h", page, u"next", 0), u"http://h//page2");
  // The index counts matching links from 0, and the link text is compared without regard to case.
  // FindIFrameInHTML below counts from 1.
  EXPECT_EQ(FindLinkInHTML(u"http://h", page, u"NEXT", 1), u"http://h//p3");
  EXPECT_EQ(FindLinkInHTML(u"http://h", page, u"next", 5), u"");

  UnicodeString url;
  EXPECT_TRUE(
      FindIFrameInHTML(u"", u"<iframe width=1 src=\"http://v/1\"></iframe><iframe src=http://v/2>", 1, url));
  EXPECT_EQ(url, u"http://v/1");
  EXPECT_TRUE(
      FindIFrameInHTML(u"", u"<iframe width=1 src=\"http://v/1\"></iframe><iframe src=http://v/2>", 2, url));
  EXPECT_EQ(url, u"http://v/2");
  EXPECT_FALSE(FindIFrameInHTML(u"", u"<p>none</p>", 1, url));
  EXPECT_TRUE(FindTagAttributeInHTML(u"", u"<img alt=x src=pic.png>", u"img", u"src", 1, url));
  EXPECT_EQ(url, u"pic.png");
  // Everything from "<!" to the next ">" is removed, declarations included; an unterminated one
  // takes the remaining text with it.
  EXPECT_EQ(RemoveComments(u"a<!-- c -->b<!DOCTYPE html>c<!unterminated"), u"abc");
}

TEST(WebStrings, ParsersSurviveRandomInput) {
  std::mt19937 gen(3);
  // The alphabet is mostly delimiters, hexadecimal digits and the letters of href and iframe, so
  // that short random strings often reach the parsing branches.
  const UnicodeString alphabet = u"\r\n:;=&?#/<>\"' abHhFf0129-%[]@ifrmesc";
  for (int i = 0; i < 3000; ++i) {
    UnicodeString s;
    const int n = static_cast<int>(gen() % 40);
    for (int k = 0; k < n; ++k) s.push_back(alphabet[gen() % alphabet.size()]);
    // Only DecodeChunk and StaticHashToInt are allowed to raise HTTPException. The other calls
    // stand outside a try block, so an exception from one of them fails the test.
    try {
      UnicodeString chunk = s, rest, path, url;
      DecodeChunk(chunk, rest);
    } catch (const HTTPException&) {
    }
    UnicodeString path, url;
    ExtractHeader(s);
    ExtractContent(s);
    GetHeaderParam(s, u"h", 2);
    GetHeaderParamXX(s, u"h");
    ChangeHeaderParam(s, u"h", u"v");
    GetResultCode(s);
    GetResultMessage(s);
    HackContentLength(s);
    DecodeWebString(s);
    XMLStringToPlainText(s);
    DecodeURLParams(s, path);
    ExtractLinks(u"http://b/", s);
    // This search runs in only 30 of the 3000 rounds.
    if (i % 100 == 0) FindLinkInHTML(u"b", s, u"a", 0);
    FindIFrameInHTML(u"", s, 2, url);
    RemoveComments(s);
    try {
      StaticHashToInt(s);
    } catch (const HTTPException&) {
    }
  }
}

}  // namespace
}  // namespace zp::web
