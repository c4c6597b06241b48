#include "foundation/objects/object_registry.h"

#include "foundation/base/sysutils.h"

namespace zp {

TBetterObjectRegistry* BOR = nullptr;

void CreateGlobalObjectRegistry() {
  if (!BOR) BOR = new TBetterObjectRegistry();
}

TBetterObjectRegistry::TBetterObjectRegistry() {
  ICS(RegistrySection, u"TBetterObjectRegistry");
}

TBetterObjectRegistry::~TBetterObjectRegistry() {
  for (TBOREntry* e : Entries) delete e;
  DCS(RegistrySection);
}

NativeInt TBetterObjectRegistry::Count() {
  TCSGuard g(RegistrySection);
  return static_cast<NativeInt>(Entries.size());
}

TBOREntry* TBetterObjectRegistry::GetObject(NativeInt index) {
  TCSGuard g(RegistrySection);
  if (index < 0 || index >= static_cast<NativeInt>(Entries.size()))
    throw EListError(u"List index out of bounds");
  return Entries[static_cast<size_t>(index)];
}

NativeInt TBetterObjectRegistry::IndexOf(const TClass& cls, UnicodeStringView context) {
  for (size_t i = 0; i < Entries.size(); ++i)
    if (Entries[i]->ObjClass == &cls && Entries[i]->Context == context) return static_cast<NativeInt>(i);
  return -1;
}

void TBetterObjectRegistry::ObjectCreated(const TClass& cls, UnicodeStringView context) {
  TCSGuard g(RegistrySection);
  NativeInt i = IndexOf(cls, context);
  if (i < 0) {
    auto* e = new TBOREntry();
    e->ObjClass = &cls;
    e->Context = UnicodeString(context);
    Entries.push_back(e);
    i = static_cast<NativeInt>(Entries.size()) - 1;
  }
  ++Entries[static_cast<size_t>(i)]->LiveCount;
}

void TBetterObjectRegistry::ObjectDestroyed(const TClass& cls, UnicodeStringView context) {
  TCSGuard g(RegistrySection);
  const NativeInt i = IndexOf(cls, context);
  if (i >= 0) --Entries[static_cast<size_t>(i)]->LiveCount;
}

UnicodeString TBetterObjectRegistry::GetDebugInfo() {
  TCSGuard g(RegistrySection);
  UnicodeString s;
  for (TBOREntry* e : Entries) s += e->ObjClass->ClassName() + u":" + IntToStr(e->LiveCount) + u"\r\n";
  return s;
}

bool ClassNameMatches(const TClass& cls, UnicodeStringView name) {
  return SameText(cls.ClassName(), name);
}

void TClassClassFactory::RegisterClass(const TClass& key, const TClass& cls) {
  TObjectLockGuard g(this);
  for (const TClass* c : Classes)
    if (c == &cls) return;
  Classes.push_back(&cls);
  Keys.push_back(&key);
}

NativeInt TClassClassFactory::IndexOf(const TClass& key) const {
  for (size_t i = 0; i < Keys.size(); ++i)
    if (Keys[i] == &key) return static_cast<NativeInt>(i);
  return -1;
}

TBetterObject* TClassClassFactory::CreateClass(const TClass& key) const {
  const NativeInt i = IndexOf(key);
  if (i < 0) return nullptr;
  return CastCreated<TBetterObject>(Classes[static_cast<size_t>(i)]->Create());
}

TBetterObject* TClassClassFactory::CreateClassByName(UnicodeStringView name) const {
  for (const TClass* c : Classes)
    if (ClassNameMatches(*c, name)) return CastCreated<TBetterObject>(c->Create());
  return nullptr;
}

}  // namespace zp
