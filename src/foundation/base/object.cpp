/*
 * Decides inheritance by comparing metadata addresses up the parent chain, which ends at TObject's
 * null parent.
 */
#include "foundation/base/object.h"

namespace zp {

bool TClass::InheritsFrom(const TClass& other) const {
  for (const TClass* c = this; c; c = c->FParent)
    if (c == &other) return true;
  return false;
}

const TClass& TObject::StaticClass() {
  static const TClass cls(u"TObject", nullptr, &detail::MakeDefault<TObject>);
  return cls;
}

}  // namespace zp
