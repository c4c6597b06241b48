// The chat answer's text read from the JSON text in one pass: the whole text is checked against the JSON
// grammar, the members on the way to the answer are matched by name, and only the answer's string is
// decoded. Whatever this reader does not take (an odd shape, a name written with escapes, a repeated
// member, text that is not strict JSON) goes to the document reader, so both ways give the same answer.
#include "ai/clients/chat_answer.h"

namespace zp {

namespace {

constexpr int kMaxDepth = 64;

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

class TAnswerReader {
 public:
  explicit TAnswerReader(UnicodeStringView text) : FAt(text.data()), FEnd(text.data() + text.size()) {}

  void Blanks() {
    while (FAt < FEnd && (*FAt == u' ' || *FAt == u'\t' || *FAt == u'\n' || *FAt == u'\r')) ++FAt;
  }
  bool AtEnd() const { return FAt == FEnd; }

  // An object whose every member's value is read by member(name), which returns false to give up. A
  // name written with escapes gives up too.
  template <class F>
  bool Object(const F& member) {
    if (FAt >= FEnd || *FAt != u'{' || ++FDepth > kMaxDepth) return false;
    ++FAt;
    Blanks();
    if (FAt < FEnd && *FAt == u'}') {
      ++FAt;
      --FDepth;
      return true;
    }
    for (;;) {
      UnicodeStringView name;
      if (!PlainName(name)) return false;
      Blanks();
      if (FAt >= FEnd || *FAt != u':') return false;
      ++FAt;
      Blanks();
      if (!member(name)) return false;
      Blanks();
      if (FAt >= FEnd) return false;
      if (*FAt == u'}') break;
      if (*FAt != u',') return false;
      ++FAt;
      Blanks();
    }
    ++FAt;
    --FDepth;
    return true;
  }

  // An array whose every element is read by element(index).
  template <class F>
  bool Array(const F& element) {
    if (FAt >= FEnd || *FAt != u'[' || ++FDepth > kMaxDepth) return false;
    ++FAt;
    Blanks();
    if (FAt < FEnd && *FAt == u']') {
      ++FAt;
      --FDepth;
      return true;
    }
    for (size_t index = 0;; ++index) {
      if (!element(index)) return false;
      Blanks();
      if (FAt >= FEnd) return false;
      if (*FAt == u']') break;
      if (*FAt != u',') return false;
      ++FAt;
      Blanks();
    }
    ++FAt;
    --FDepth;
    return true;
  }

  // Any value, checked and passed over.
  bool Value() {
    if (FAt >= FEnd) return false;
    switch (*FAt) {
      case u'{':
        return Object([this](UnicodeStringView) { return Value(); });
      case u'[':
        return Array([this](size_t) { return Value(); });
      case u'"':
        return String(nullptr);
      case u't':
        return Word(u"true");
      case u'f':
        return Word(u"false");
      case u'n':
        return Word(u"null");
      default:
        return Number();
    }
  }

  // A string, decoded into out when out is given.
  bool String(UnicodeString* out) {
    if (FAt >= FEnd || *FAt != u'"') return false;
    ++FAt;
    for (;;) {
      const char16_t* run = FAt;
      while (FAt < FEnd && *FAt != u'"' && *FAt != u'\\' && *FAt >= 0x20) ++FAt;
      if (out) out->append(run, static_cast<size_t>(FAt - run));
      if (FAt >= FEnd || *FAt < 0x20) return false;
      if (*FAt++ == u'"') return true;
      if (FAt >= FEnd) return false;
      char16_t c;
      switch (*FAt++) {
        case u'"':
          c = u'"';
          break;
        case u'\\':
          c = u'\\';
          break;
        case u'/':
          c = u'/';
          break;
        case u'b':
          c = u'\b';
          break;
        case u'f':
          c = u'\f';
          break;
        case u'n':
          c = u'\n';
          break;
        case u'r':
          c = u'\r';
          break;
        case u't':
          c = u'\t';
          break;
        case u'u': {
          if (FEnd - FAt < 4) return false;
          unsigned v = 0;
          for (int k = 0; k < 4; ++k) {
            const int h = HexDigit(FAt[k]);
            if (h < 0) return false;
            v = v * 16 + static_cast<unsigned>(h);
          }
          FAt += 4;
          // One UTF-16 unit per escape, a surrogate half as well: the document reader does the same.
          c = static_cast<char16_t>(v);
          break;
        }
        default:
          return false;
      }
      if (out) out->push_back(c);
    }
  }

 private:
  const char16_t* FAt;
  const char16_t* const FEnd;
  int FDepth = 0;

  bool PlainName(UnicodeStringView& name) {
    if (FAt >= FEnd || *FAt != u'"') return false;
    const char16_t* start = ++FAt;
    while (FAt < FEnd && *FAt != u'"' && *FAt != u'\\' && *FAt >= 0x20) ++FAt;
    if (FAt >= FEnd || *FAt != u'"') return false;
    name = UnicodeStringView(start, static_cast<size_t>(FAt - start));
    ++FAt;
    return true;
  }

  bool Word(UnicodeStringView word) {
    if (static_cast<size_t>(FEnd - FAt) < word.size() || UnicodeStringView(FAt, word.size()) != word)
      return false;
    FAt += word.size();
    return true;
  }

  bool Digits() {
    const char16_t* start = FAt;
    while (FAt < FEnd && *FAt >= u'0' && *FAt <= u'9') ++FAt;
    return FAt > start;
  }

  bool Number() {
    if (FAt < FEnd && *FAt == u'-') ++FAt;
    if (FAt < FEnd && *FAt == u'0') {
      ++FAt;
    } else if (!Digits()) {
      return false;
    }
    if (FAt < FEnd && *FAt == u'.') {
      ++FAt;
      if (!Digits()) return false;
    }
    if (FAt < FEnd && (*FAt == u'e' || *FAt == u'E')) {
      ++FAt;
      if (FAt < FEnd && (*FAt == u'+' || *FAt == u'-')) ++FAt;
      if (!Digits()) return false;
    }
    return true;
  }
};

}  // namespace

bool ReadChatAnswerText(UnicodeStringView raw, UnicodeString& content) {
  TAnswerReader r(raw);
  UnicodeString text;
  bool choices = false, message = false, found = false;
  const auto readContent = [&](UnicodeStringView name) {
    if (name != u"content") return r.Value();
    if (found) return false;
    found = true;
    return r.String(&text);
  };
  const auto readChoice = [&](UnicodeStringView name) {
    if (name != u"message") return r.Value();
    if (message) return false;
    message = true;
    return r.Object(readContent);
  };
  const auto readChoices = [&](size_t index) { return index == 0 ? r.Object(readChoice) : r.Value(); };
  const auto readRoot = [&](UnicodeStringView name) {
    if (name != u"choices") return r.Value();
    if (choices) return false;
    choices = true;
    return r.Array(readChoices);
  };
  r.Blanks();
  if (!r.Object(readRoot)) return false;
  r.Blanks();
  if (!r.AtEnd() || !found) return false;
  content = std::move(text);
  return true;
}

}  // namespace zp
