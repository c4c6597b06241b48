// The system's small XML reader and writer, for the XML answers the system reads. A document is a tree of
// elements that keep their raw inner text and scan it into children only when someone asks for them, so
// reading a few values from a large answer scans only the branches visited. It reads elements, attributes
// in double quotes, comments and declarations. It expands no entity and fetches nothing: entities and
// character references stay as written, and document type declarations and CDATA sections are refused
// with a clear error. Elements nest at most MaxXMLDepth levels.
#pragma once

#include <memory>
#include <vector>

#include "foundation/commands/command.h"
#include "foundation/config/name_value_list.h"
#include "foundation/objects/better_object.h"
#include "foundation/objects/holders.h"
#include "foundation/objects/variant.h"

namespace zp {

ZP_EXCEPTION(EXMLError, Exception);

constexpr int MaxXMLDepth = 256;

// The attributes of one element: keys matched without regard to case and surrounding blanks, names kept
// as written, values as written between the quotes.
class TXMLAttributes : public TNameValuePairList {
  ZP_CLASS(TXMLAttributes, TNameValuePairList)
};

class TXMLElement : public TBetterObject {
  ZP_CLASS(TXMLElement, TBetterObject)
 public:
  TXMLElement() = default;
  ~TXMLElement() override;

  // Scans the value into children.
  virtual void ParseOld();
  // Scans when needed and marks the element parsed.
  virtual void Parse();

  TXMLElement* GetParent() const { return FParent; }
  UnicodeString GetName() const { return UnicodeString(NameView()); }
  void SetName(UnicodeStringView name) {
    FName = UnicodeString(name);
    FNameInText = false;
  }

  NativeInt GetElementCount();
  TXMLElement* GetElementsByIndex(NativeInt i);
  // The n-th (0-based) child of that name (names compare without regard to case); nullptr when none.
  TXMLElement* GetElements(UnicodeStringView name, NativeInt n = 0);
  TXMLElement* GetElementsByVariant(const Variant& v);
  NativeInt GetElementNameCount(UnicodeStringView name);
  bool HasElement(UnicodeStringView name);
  // The first child of that name whose attributes match every given (name, value) pair it has; with a
  // null pairs argument the last child of that name.
  TXMLElement* FindElement(UnicodeStringView name, const Variant& pairs);

  UnicodeString GetValue() const;
  void SetValue(UnicodeStringView text);
  void SetValue(UnicodeString&& text);
  Integer GetIntegerValue() const;
  void SetIntegerValue(Integer) {}
  // The attributes as a list, made (empty) when the element has none yet.
  TXMLAttributes* GetAttributes();
  // The attributes read without making the list: names and values as written, in the order written
  // (in the list's order once GetAttributes made it). Views valid until the element changes.
  NativeInt GetAttributeCount() const;
  UnicodeStringView GetAttributeName(NativeInt i) const;
  UnicodeStringView GetAttributeValue(NativeInt i) const;
  // The value of the attribute name (matched as the list matches keys); false when there is none.
  bool FindAttribute(UnicodeStringView name, UnicodeString& value) const;
  bool IsParsed() const { return FParsed; }

  // The address language: "name", "name*", "name:rest", "name.attr", ".attr", "name[n]rest",
  // "name[attr=value]rest".
  UnicodeString ReadValue(UnicodeStringView address);
  UnicodeString ReadNode(UnicodeStringView address, UnicodeStringView def);
  Int64 ReadNode(UnicodeStringView address, Int64 def);
  double ReadNumberValue(double def, UnicodeStringView address);
  Integer ReadIntegerValue(Integer def, UnicodeStringView address);
  // Changes what exists; never creates an element or an attribute.
  void WriteValue(UnicodeStringView address, UnicodeStringView text);

  TXMLElement* AddChild();
  void ClearElements();
  UnicodeString ExportValue();
  UnicodeString ExportChildren();
  // Adds the next element found from position (1-based) on and moves position after it; false when no
  // further element is found.
  bool ExtractFirstTag(UnicodeStringView text, Int64& position) {
    return ExtractTag(text, position, nullptr, 0);
  }
  void ParseTagContents(TXMLElement* child, UnicodeStringView tag);

 protected:
  int FDepth = 0;
  bool FParsed = false;

 private:
  TXMLElement* Select(UnicodeStringView name, UnicodeStringView selector);
  void ParseIfNeeded() {
    if (!FParsed) Parse();
  }
  // As ExtractFirstTag; when text is the stretch of *source that starts at sourceStart, the new child
  // keeps a stretch of that same text instead of a copy of its own.
  bool ExtractTag(UnicodeStringView text, Int64& position, const std::shared_ptr<const UnicodeString>* source,
                  size_t sourceStart);
  // Takes the blank-trimmed stretch start..start+length of text as the element's own text.
  void SetTextStretch(std::shared_ptr<const UnicodeString> text, size_t start, size_t length);
  UnicodeStringView ValueView() const {
    return FText ? UnicodeStringView(*FText).substr(FValueStart, FValueLength) : UnicodeStringView();
  }
  UnicodeStringView NameView() const {
    return FNameInText ? UnicodeStringView(*FText).substr(FNameStart, FNameLength) : UnicodeStringView(FName);
  }
  // The element's name becomes a text of its own (before FText changes).
  void OwnName();
  // The attributes still held as stretches of FText go into the list (before FText changes).
  void MakeAttributes();

  TXMLElement* FParent = nullptr;
  // The name: a stretch of FText for an element read from a text (FNameInText; a large answer's names
  // cost no block of their own), or FName once set or once the element's text changes.
  UnicodeString FName;
  size_t FNameStart = 0;
  size_t FNameLength = 0;
  bool FNameInText = false;
  // The element's own text, as read: a stretch of the text it was read from, which every element read
  // from that text shares (reading a large answer copies none of it), or a text of its own once set.
  std::shared_ptr<const UnicodeString> FText;
  size_t FValueStart = 0;
  size_t FValueLength = 0;
  std::vector<TXMLElement*> FChildren;
  TXMLAttributes* FAttributes = nullptr;
  // Attributes read from the shared text and not yet asked for as a list: stretches of FText (the name
  // trimmed), in the order written. A large answer's attributes cost no list, pair or text of their own.
  struct TAttributeStretch {
    size_t NameStart, NameLength, ValueStart, ValueLength;
  };
  std::vector<TAttributeStretch> FAttributeStretches;
};

class TXMLDocument : public TXMLElement {
  ZP_CLASS(TXMLDocument, TXMLElement)
 public:
  TXMLDocument() { SetName(u"XMLDocument"); }
  // Always scans.
  void Parse() override;
  void LoadFromString(UnicodeStringView text) { SetValue(text); }
  void LoadFromString(UnicodeString&& text) { SetValue(std::move(text)); }
  void LoadFromFile(const UnicodeString& fileName);
  // Writes the children (no root tag for the document) as UTF-8 text, replacing the file atomically.
  void SaveToFile(const UnicodeString& fileName);
};

IPtr<IHolder<TXMLDocument>> ParseXML(UnicodeStringView text);

class TXMLBuilder {
 public:
  void Open(UnicodeStringView name, bool selfClosing = false);
  void Open(UnicodeStringView name, const std::vector<UnicodeString>& attributes, bool selfClosing = false);
  void OpenElement(UnicodeStringView name, const Variant& attributes, bool selfClosing = false);
  void OpenSimpleElement(UnicodeStringView name, bool selfClosing = false) { Open(name, selfClosing); }
  void AddBody(UnicodeStringView text) { FBuffer += text; }
  void Close(UnicodeStringView name);
  void CloseElement(UnicodeStringView name) { Close(name); }
  void SaveToFile(const UnicodeString& fileName, bool createFolders);
  const UnicodeString& GetText() const { return FBuffer; }

 private:
  UnicodeString FBuffer;
};

// Parses an XML text in the background; the document stays with the command.
class Tcmd_PArseXML : public TCommand {
  ZP_CLASS(Tcmd_PArseXML, TCommand)
 public:
  ~Tcmd_PArseXML() override;
  void Init() override;
  UnicodeString XML;
  TXMLDocument* Document = nullptr;

 protected:
  void DoExecute() override;
};

// Position (1-based) of c at or after start outside stretches between quote characters; 0 when none.
// Quote 0 means no quoting.
Int64 SuperPos(WideChar c, Int64 start, UnicodeStringView text, WideChar quote);
// The text between the first ">" and the last "<".
UnicodeString RemoveOuterTag(UnicodeStringView text);

}  // namespace zp
