// Feeds arbitrary text to the tag and comment removals and the tag stripper. The first byte picks the
// routine; short texts are also checked against the removals' plain definition (find the first start
// marker in the whole text, the first end marker at or after it, cut, search again), which is too
// slow for long ones; long texts show that the removals stay linear.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/strings/html_url.h"

namespace {

using zp::UnicodeString;
using zp::UnicodeStringView;

UnicodeString CutRepeatedly(UnicodeStringView text, UnicodeStringView start, UnicodeStringView end,
                            bool startAnyCase, bool endAnyCase, bool style) {
  UnicodeString t(text);
  const auto fold = [](UnicodeStringView s, bool anyCase) {
    return anyCase ? zp::LowerCase(s) : UnicodeString(s);
  };
  for (;;) {
    const size_t p = fold(t, startAnyCase).find(fold(start, startAnyCase));
    if (p == UnicodeString::npos) return t;
    const size_t e = end.empty() ? UnicodeString::npos : fold(t, endAnyCase).find(fold(end, endAnyCase), p);
    if (e != UnicodeString::npos && e > p)
      t = t.substr(0, p) + (style ? u" " : u"") + t.substr(e + end.size());
    else if (style)
      return t.substr(0, p) + u" ";
    else
      t.erase(p, start.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zp;
  if (size < 1) return 0;
  const UnicodeString text = UTF8ToString(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  const bool check = text.size() <= 256;
  UnicodeString got, want;
  switch (data[0] % 5) {
    case 0:
      got = RemoveComments(text);
      if (check) want = CutRepeatedly(text, u"<!--", u"-->", false, false, false);
      break;
    case 1:
      got = QuickStyleRemoval(text);
      if (check) want = CutRepeatedly(text, u"<style", u"/style>", true, false, true);
      break;
    case 2:
      got = RemoveTagContent(text, u"<script", u"</script>");
      if (check) want = CutRepeatedly(text, u"<script", u"</script>", true, true, false);
      break;
    case 3: {
      // Tags taken from the text itself: the first two lines name them.
      const size_t a = text.find(u'\n'), b = a == UnicodeString::npos ? a : text.find(u'\n', a + 1);
      if (b == UnicodeString::npos || a == 0 || a > 8 || b - a - 1 > 8) return 0;
      const UnicodeString start = text.substr(0, a), end = text.substr(a + 1, b - a - 1),
                          body = text.substr(b + 1);
      got = RemoveTagContent(body, start, end);
      if (body.size() <= 256 && got != CutRepeatedly(body, start, end, true, true, false)) std::abort();
      return 0;
    }
    default:
      StripHTMLTags(text);
      ExtractAttr(text, u"href");
      return 0;
  }
  if (check && got != want) std::abort();
  return 0;
}
