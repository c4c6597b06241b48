// The XML reader: the address language, lazy parsing, its refusals and limits, writing back, the
// builder; and an answer shaped like a music metadata service's search result.
#include <gtest/gtest.h>

#include "data/sql/xml_tools.h"
#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

// Reads, changes and exports XML through address strings, and checks exact values and failure
// messages. ParseXML returns an owner whose o() gives the document; markup is examined only when a
// read reaches it, so bad input fails at the read and not at the parse. The element pointers taken
// from a document are used while its owner is still in scope. The last test reads this text, which
// has a comment, colons in attribute names, a bare > inside a title and a second recording without
// an artist credit.
const char16_t* const kSearchAnswer =
    uR"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<!-- search result -->
<metadata created="2024-01-15T18:00:00.000Z" xmlns="http://musicbrainz.org/ns/mmd-2.0#" xmlns:ext="http://musicbrainz.org/ns/ext#-2.0">
  <recording-list count="2" offset="0">
    <recording id="b1a9c0e2-0000-4000-8000-000000000001" ext:score="100">
      <title>Blue Door</title>
      <length>215000</length>
      <artist-credit><name-credit><artist id="a-1"><name>The Reds &amp; Blues</name><sort-name>Reds &amp; Blues, The</sort-name></artist></name-credit></artist-credit>
      <release-list count="1"><release id="r-1"><title>Doors</title><status>Official</status></release></release-list>
    </recording>
    <recording id="b1a9c0e2-0000-4000-8000-000000000002" ext:score="87">
      <title>Blue Door (Live, "Acoustic" > 4:00)</title>
      <length>241000</length>
    </recording>
  </recording-list>
</metadata>)";

TEST(XMLReader, AddressLanguage) {
  auto doc = ParseXML(u"<a x=\"1\"><b>t</b><b>u</b><c/><d y=\"2\" z=\"3\">v</d><d y=\"4\">w</d></a>");
  struct Case {
    const char16_t* address;
    const char16_t* expected;
  };
  // A colon steps to a child, a dot reads an attribute, * counts, and brackets choose by
  // zero-based index or by attribute value. A bracketed step gives nothing by itself: a:d[y=4] is
  // empty, a:d[y=4].y is 4. With [y=9] no d matches, but [z=5] reaches the second d, which has no
  // z at all.
  const Case cases[] = {
      {u"a:b", u"t"},        {u":a:b", u"t"},       {u"a:b*", u"2"},     {u"a.x", u"1"},
      {u"a:b[1]", u""},      {u"a:c", u""},         {u"a:zz", u""},      {u"a.nope", u""},
      {u"zz.x", u""},        {u"a:d[y=4]", u""},    {u"a:d[y=4]:", u""}, {u"a:d[y=4].y", u"4"},
      {u"a:d[Y=4].Y", u"4"}, {u"a:d[y=9].y", u""},  {u"a:d[1].y", u"4"}, {u"a:d*", u"2"},
      {u"a:d[z=3].y", u"2"}, {u"a:d[z=5].y", u"4"}, {u"A:B", u"t"},      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(doc->o()->ReadValue(c.address)), U8(c.expected)) << U8(c.address);
  // An index past the end raises once something follows it, unlike an unknown name such as a:zz,
  // which reads as empty. There are two b elements, so 2 is the first index out of range.
  EXPECT_EQ(U8(MessageOf([&] { doc->o()->ReadValue(u"a:b[2].x"); })),
            "EXMLError: b is not an XML sub-element of a");
  TXMLElement* a = doc->o()->GetElements(u"a");
  EXPECT_EQ(a->GetElementCount(), 5);
  EXPECT_EQ(a->GetElementNameCount(u"D"), 2);
  // With a null second argument the second d comes back, as its y is 4. An address that starts
  // with a dot reads an attribute of the element itself.
  EXPECT_EQ(a->FindElement(u"d", Variant::Null())->ReadValue(u".y"), u"4");
  // An integer variant is a zero-based position among all children (b, b, c), while a text variant
  // is a name and gives the first match.
  EXPECT_EQ(a->GetElementsByVariant(Variant(Integer(2)))->GetName(), u"c");
  EXPECT_EQ(a->GetElementsByVariant(Variant(u"d"))->GetValue(), u"v");
  // A parsed element reads as the text of its children, and a leaf as its own text, whether or not
  // something asked for its children (a walk of the tree) before.
  EXPECT_EQ(doc->o()->ReadValue(u"a"), u"tuvw");
  for (NativeInt i = 0; i < a->GetElementCount(); ++i)
    EXPECT_EQ(a->GetElementsByIndex(i)->GetElementCount(), 0);
  EXPECT_EQ(doc->o()->ReadValue(u"a:b"), u"t");
  EXPECT_EQ(doc->o()->ReadValue(u"a"), u"tuvw");
}

TEST(XMLReader, TagsCommentsAndFailures) {
  struct Case {
    const char16_t* text;
    const char16_t* address;
    const char* expected;  // value, or the failure
  };
  // End tags match without regard to case, a quoted > does not end a tag, outer blanks are trimmed
  // and entities stay as written. In the DOCTYPE row the quoted markup stops at the first >
  // outside quotes, which closes the entity declaration.
  const Case cases[] = {
      {u"<A>v</a>", u"a", "v"},
      {u"<?xml version=\"1.0\"?><!-- a <b> comment --><r>1</r>", u"r", "1"},
      {u"<a t=\"x>y\" u=\"q\">v</a>", u"a.t", "x>y"},
      {u"<a>  spaced \n</a>", u"a", "spaced"},
      {u"<a>x &amp; &#233; &unknown;</a>", u"a", "x &amp; &#233; &unknown;"},
      {u"no markup at all", u"a", ""},
      {u"<a><b/></a>", u"a:b*", "1"},
      {u"<a>v", u"a", "EXMLError: Illegal XML Format.  End tag not found for a, <a>v"},
      {u"<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>", u"a",
       "EXMLError: XML markup <!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\"> is not read: document "
       "type "
       "declarations, entity declarations and CDATA sections are outside what this reader handles"},
      {u"<a><![CDATA[x]]></a>", u"a:b", "EXMLError: XML markup <![CDATA[x]]> is not read"},
  };
  for (const auto& c : cases) {
    // Parsing stays outside the try: the failures expected in the table come from ReadValue, and
    // one raised here would end the test.
    auto doc = ParseXML(c.text);
    std::string got;
    try {
      got = U8(doc->o()->ReadValue(c.address));
    } catch (const Exception& e) {
      got = U8(e.ClassName() + u": " + e.Message());
    }
    // Only as many characters as the expected text has are compared, so a row can give just the
    // start of a long message, as the CDATA row does.
    EXPECT_EQ(got.substr(0, std::string(c.expected).size()), c.expected) << U8(c.text);
  }
}

TEST(XMLReader, MarkupIsFoundAtEveryOffset) {
  // The scans look at eight characters at a time: a tag, a quoted '>' and an end tag at every offset
  // within such a block read the same.
  for (size_t pad = 0; pad < 20; ++pad) {
    // The same padding stands before the root, before the child and before the end tag, so each of
    // them moves through all eight positions of a block, and beyond two whole blocks by pad 19.
    const UnicodeString text = UnicodeString(pad, u' ') + u"<r k=\"v>w\">" + UnicodeString(pad, u'x') +
                               u"<c>1</c>" + UnicodeString(pad, u'y') + u"</r>";
    auto doc = ParseXML(text);
    EXPECT_EQ(doc->o()->ReadValue(u"r.k"), u"v>w") << pad;
    EXPECT_EQ(doc->o()->ReadValue(u"r:c"), u"1") << pad;
    EXPECT_EQ(doc->o()->GetElements(u"r")->GetElementCount(), 1) << pad;
  }
}

TEST(XMLReader, AnElementSetAfterReadingKeepsItsSiblingsText) {
  // The elements read from one text share it (their names too); a value set on one is its own, and
  // it keeps its name.
  auto doc = ParseXML(u"<a><b> one </b><Empty/><c><d>two</d></c><f><g>x</g></f></a>");
  TXMLElement* a = doc->o()->GetElements(u"a");
  a->WriteValue(u"b", u"changed");
  // Setting a value replaces the children too: g is gone from the export below, and f is written
  // as an empty element.
  a->WriteValue(u"f", u"");
  EXPECT_EQ(a->ReadValue(u"b"), u"changed");
  EXPECT_EQ(a->ReadValue(u"c:d"), u"two");
  EXPECT_EQ(a->GetElementsByIndex(0)->GetName(), u"b");
  EXPECT_EQ(a->GetElementsByIndex(1)->GetName(), u"Empty");
  EXPECT_EQ(a->GetElementsByIndex(3)->GetName(), u"f");
  EXPECT_EQ(a->GetElementsByIndex(1)->GetAttributeCount(), 0);
  EXPECT_EQ(doc->o()->ExportChildren(), u"<a ><b >changed</b><Empty  /><c ><d >two</d></c><f  /></a>");
}

TEST(XMLReader, AttributesReadWithoutTheListAsWithIt) {
  // Attributes are read as written until something asks for them as a list: both forms answer alike
  // (keys without regard to case and blanks, the first of two names with one key), and a change of the
  // element's text keeps them.
  const char16_t* const text = u"<r><e X = \"1\" y=\"two\" x=\"3\" Zed=\"\">t</e><f k=\"v\"><g/></f></r>";
  // Form 0 reads the attributes as written, form 1 after the list is built, form 2 after the
  // element's text was changed.
  for (int form = 0; form < 3; ++form) {
    auto doc = ParseXML(text);
    TXMLElement* e = doc->o()->GetElements(u"r")->GetElements(u"e");
    ASSERT_NE(e, nullptr);
    // The result is dropped; the call is there to have the list built before the checks.
    if (form == 1) e->GetAttributes();
    if (form == 2) e->SetValue(UnicodeString(u"changed"));
    // Four attributes are written but three count, because X and x share one key and the first,
    // with value 1, wins.
    EXPECT_EQ(e->GetAttributeCount(), 3) << form;
    UnicodeString v;
    EXPECT_TRUE(e->FindAttribute(u" x", v)) << form;
    EXPECT_EQ(v, u"1") << form;
    // A present but empty attribute is still found, and v must be overwritten: it held 1 from the
    // lookup before.
    EXPECT_TRUE(e->FindAttribute(u"zed", v)) << form;
    EXPECT_EQ(v, u"") << form;
    EXPECT_FALSE(e->FindAttribute(u"w", v)) << form;
    EXPECT_EQ(doc->o()->ReadValue(u"r:e.Y"), u"two") << form;
    EXPECT_EQ(doc->o()->ReadValue(u"r:e[x=1].y"), u"two") << form;
    EXPECT_EQ(doc->o()->ReadValue(u"r:f.k"), u"v") << form;
    doc->o()->WriteValue(u"r:e.y", u"new");
    EXPECT_EQ(doc->o()->ReadValue(u"r:e.y"), u"new") << form;
    EXPECT_EQ(e->GetAttributes()->GetItemCount(), 3) << form;
  }
  auto doc = ParseXML(text);
  TXMLElement* e = doc->o()->GetElements(u"r")->GetElements(u"e");
  EXPECT_EQ(e->GetAttributeName(0), u"X");
  EXPECT_EQ(e->GetAttributeValue(1), u"two");
  EXPECT_EQ(U8(MessageOf([&] { e->GetAttributeValue(3); })), "EListError: List index out of bounds (3)");
  // The export keeps the spelling X, drops the blanks around = and the second x, and puts a line
  // break after each attribute.
  EXPECT_EQ(doc->o()->ExportChildren(),
            u"<r ><e X=\"1\"\r\ny=\"two\"\r\nZed=\"\"\r\n>t</e><f k=\"v\"\r\n><g  /></f></r>");
}

TEST(XMLReader, NestingIsLimited) {
  // Each level has its own name, e0, e1 and so on, which lets path address the innermost element
  // step by step.
  auto nested = [](int depth) {
    UnicodeString s;
    for (int i = 0; i < depth; ++i) s += u"<e" + U(std::to_string(i)) + u">";
    s += u"x";
    for (int i = depth - 1; i >= 0; --i) s += u"</e" + U(std::to_string(i)) + u">";
    return s;
  };
  auto path = [](int depth) {
    UnicodeString s;
    for (int i = 0; i < depth; ++i) s += (i ? u":e" : u"e") + U(std::to_string(i));
    return s;
  };
  // The limit is inclusive: 256 levels can be read and exported, and one more is refused, again
  // only when the read descends that far.
  auto ok = ParseXML(nested(MaxXMLDepth));
  EXPECT_EQ(ok->o()->ReadValue(path(MaxXMLDepth)), u"x");
  EXPECT_EQ(ok->o()->ExportChildren().size(), nested(MaxXMLDepth).size() + MaxXMLDepth);  // one blank per tag
  auto deep = ParseXML(nested(MaxXMLDepth + 1));
  EXPECT_EQ(U8(MessageOf([&] { deep->o()->ReadValue(path(MaxXMLDepth + 1)); })),
            "EXMLError: XML elements nest deeper than 256 levels");
}

TEST(XMLReader, DefaultsAndWriting) {
  auto doc = ParseXML(u"<a x=\"1\"><b>t</b><b>u</b></a>");
  TXMLElement* d = doc->o();
  {
    // The default replaces failures, not absence: a missing name gives empty text, while text that
    // is no integer or an index out of range gives the default. The failed conversion of a:b also
    // logs a warning, so the log is captured first.
    TLogCapture log;
    EXPECT_EQ(d->ReadNode(u"a:missing", u"d"), u"");
    EXPECT_EQ(d->ReadNode(u"a:b", Int64(7)), 7);
    EXPECT_TRUE(log.Contains(u"Warning: Failed to read node a:b due to error: "));
    EXPECT_EQ(d->ReadNode(u"a:b[5]", u"d"), u"d");
    EXPECT_EQ(d->ReadNumberValue(2.5, u"a:b"), 2.5);
    EXPECT_EQ(d->ReadIntegerValue(3, u"a.x"), 1);
  }
  d->WriteValue(u"a:b", u"changed");
  // Writing never creates anything: unknown elements and attributes are passed over silently, and
  // so is an address that ends in a bracket. The count of 2 and the export below confirm it.
  d->WriteValue(u"a:zz", u"nothing");
  d->WriteValue(u"zz:b", u"nothing");
  d->WriteValue(u"a.x", u"2");
  d->WriteValue(u"a.new", u"3");
  d->WriteValue(u"a:b[1]", u"ignored without rest");
  EXPECT_EQ(d->ReadValue(u"a:b"), u"changed");
  EXPECT_EQ(d->ReadValue(u"a:b[1]:"), u"");
  EXPECT_EQ(d->GetElements(u"a")->GetElements(u"b", 1)->GetValue(), u"u");
  EXPECT_EQ(d->ReadValue(u"a.x"), u"2");
  EXPECT_EQ(d->ReadValue(u"a.new"), u"");
  EXPECT_EQ(d->GetElements(u"a")->GetElementCount(), 2);
  EXPECT_EQ(U8(MessageOf([&] { d->WriteValue(u"a:b*", u"x"); })),
            "EXMLError: * is not allowed when writing to XML");
  // The direct getter has no default to fall back on, so it raises and names both the element and
  // its text.
  EXPECT_EQ(U8(MessageOf([&] { d->GetElements(u"a")->GetElements(u"b")->GetIntegerValue(); })),
            "EXMLError: Error reading element 'b' value could not be converted to an integer 'changed'");
  EXPECT_EQ(d->ExportChildren(), u"<a x=\"2\"\r\n><b >changed</b><b >u</b></a>");

  const auto dir = MakeTempDir("xml");
  const UnicodeString file = PathText(dir / "out.xml");
  doc->o()->SaveToFile(file);
  TOwned<TXMLDocument> back(New<TXMLDocument>());
  back->LoadFromFile(file);
  EXPECT_EQ(back->ReadValue(u"a:b"), u"changed");
  // A missing file raises nothing; the document then holds one element named empty.
  back->LoadFromFile(PathText(dir / "absent.xml"));
  EXPECT_EQ(back->ReadValue(u"empty*"), u"1");
}

TEST(XMLReader, Builder) {
  TXMLBuilder b;
  b.Open(u"r");
  b.AddBody(u"x");
  b.Close(u"r");
  EXPECT_EQ(b.GetText(), u"<r>x</r>\r\n");
  TXMLBuilder e;
  // Names and values alternate in one flat list, and the final true closes the tag at once with
  // />. Without it the tag stays open until Close, which also adds a line break.
  e.Open(u"s", {u"a", u"1", u"b", u"two"}, true);
  e.OpenElement(u"t", Variant::Array({Variant(u"n"), Variant(Integer(5))}));
  e.OpenSimpleElement(u"u", true);
  EXPECT_EQ(e.GetText(), u"<s a=\"1\" b=\"two\"/><t n=\"5\"><u/>");
  // An odd number of entries would leave a name without a value and is refused, as is a variant
  // that is no array.
  EXPECT_EQ(
      U8(MessageOf([&] { e.Open(u"s", std::vector<UnicodeString>{u"a"}); })),
      "EXMLError: TXMLBuilder.OpenElement requires an even number of entries passed in the 'attributes' "
      "parameter array");
  EXPECT_EQ(U8(MessageOf([&] { e.OpenElement(u"s", Variant(u"a")); })),
            "EXMLError: No variant Array passed to Open Element");
  EXPECT_EQ(RemoveOuterTag(u"<a x=\"1\"><b/>t</a>"), u"<b/>t");
  // Positions count from 1. In a">"> the first > is at 3 between quotes, so with a quote character
  // given the answer is 5; with 0 quotes mean nothing and it is 3.
  EXPECT_EQ(SuperPos(u'>', 1, u"a\">\">", u'"'), 5);
  EXPECT_EQ(SuperPos(u'>', 1, u"a\">\">", 0), 3);
}

TEST(XMLReader, SearchAnswer) {
  auto doc = ParseXML(kSearchAnswer);
  TXMLDocument* d = doc->o();
  struct Case {
    const char16_t* address;
    const char16_t* expected;
  };
  // A step without brackets takes the first match, so recording alone means the first one. After
  // the dot a colon belongs to the attribute name, as in ext:score. The second recording has no
  // artist-credit, which reads as empty.
  const Case cases[] = {
      {u"metadata:recording-list.count", u"2"},
      {u"metadata:recording-list:recording*", u"2"},
      {u"metadata:recording-list:recording[0]:title", u"Blue Door"},
      {u"metadata:recording-list:recording[1]:title", u"Blue Door (Live, \"Acoustic\" > 4:00)"},
      {u"metadata:recording-list:recording[0].ext:score", u"100"},
      {u"metadata:recording-list:recording[id=b1a9c0e2-0000-4000-8000-000000000002]:length", u"241000"},
      {u"metadata:recording-list:recording:artist-credit:name-credit:artist:name", u"The Reds &amp; Blues"},
      {u"metadata:recording-list:recording:release-list:release[0]:status", u"Official"},
      {u"metadata:recording-list:recording[1]:artist-credit", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(d->ReadValue(c.address)), U8(c.expected)) << U8(c.address);
  EXPECT_EQ(d->ReadIntegerValue(0, u"metadata:recording-list:recording:length"), 215000);

  // Parsing in the background leaves the document with the command.
  TOwned<Tcmd_PArseXML> cmd(New<Tcmd_PArseXML>());
  // The text must be set before Execute, which is called directly here and has the document ready
  // when it returns.
  cmd->XML = kSearchAnswer;
  cmd->Execute();
  // A fatal check, because the next line goes through the pointer.
  ASSERT_NE(cmd->Document, nullptr);
  EXPECT_EQ(cmd->Document->ReadValue(u"metadata:recording-list.offset"), u"0");
}

}  // namespace
}  // namespace zp::test
