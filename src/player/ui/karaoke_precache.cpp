/*
 * Keeps the last outcome of a file as one signed number under its lower-cased name, so a single
 * lookup tells whether to take, skip or retry it.
 */
#include "player/ui/karaoke_precache.h"

#include "foundation/base/sysutils.h"

namespace zp {

UnicodeString TKaraokePrecache::Choose(const std::vector<UnicodeString>& files, Int64 now) const {
  for (const UnicodeString& f : files) {
    if (f.empty()) continue;
    const auto it = Results.find(LowerCase(f));
    if (it == Results.end()) return f;
    // A failure at tick 50000 is stored as -50000 and becomes eligible again at 170000.
    if (it->second <= 0 && now >= -it->second + RetryMs) return f;
  }
  return {};
}

void TKaraokePrecache::Record(const UnicodeString& file, bool ok, Int64 now) {
  const UnicodeString key = LowerCase(file);
  auto [it, added] = Results.insert_or_assign(key, ok ? Int64(1) : -now);
  (void)it;
  // A repeated file keeps its place in Order, so each key stands there once.
  if (!added) return;
  Order.push_back(key);
  while (Results.size() > MaxResults) {
    Results.erase(Order.front());
    Order.pop_front();
  }
}

Int64 TKaraokePrecache::Result(const UnicodeString& file) const {
  const auto it = Results.find(LowerCase(file));
  return it == Results.end() ? 0 : it->second;
}

}  // namespace zp
