// Registries of classes and objects: live-object counts per class and context (for leak hunting),
// class factories that create by class name, and a factory keyed by class.
#pragma once

#include <vector>

#include "foundation/objects/shared_object.h"

namespace zp {

class TBOREntry : public TObject {
  ZP_CLASS(TBOREntry, TObject)
 public:
  const TClass* ObjClass = nullptr;
  UnicodeString Context;
  Int64 LiveCount = 0;
};

class TBetterObjectRegistry : public TObject {
  ZP_CLASS(TBetterObjectRegistry, TObject)
 public:
  TBetterObjectRegistry();
  ~TBetterObjectRegistry() override;

  void Lock() { ECS(RegistrySection); }
  void Unlock() { LCS(RegistrySection); }
  NativeInt Count();
  // The entry stays owned by the registry.
  TBOREntry* GetObject(NativeInt index);
  // The caller holds the lock.
  NativeInt IndexOf(const TClass& cls, UnicodeStringView context);
  void ObjectCreated(const TClass& cls, UnicodeStringView context);
  void ObjectDestroyed(const TClass& cls, UnicodeStringView context);
  UnicodeString GetDebugInfo();
  void RegisterInternalLeaks() {}

 private:
  std::vector<TBOREntry*> Entries;
  TCLXCriticalSection RegistrySection;
};

// The process-wide registry, made by its unit's start and never freed.
extern TBetterObjectRegistry* BOR;
void CreateGlobalObjectRegistry();

bool ClassNameMatches(const TClass& cls, UnicodeStringView name);

// Casts a freshly created object to T; an object of another class is freed and nullptr returned.
template <class T>
T* CastCreated(TObject* o) {
  if (!o) return nullptr;
  if (T* t = dynamic_cast<T*>(o)) return t;
  FreeObject(o);
  return nullptr;
}

// A list of classes derived from T, from which an instance is created by class name.
template <class T>
class TClassFactory : public TBetterObject {
 public:
  static const TClass& StaticClass() {
    static const TClass cls(u"TClassFactory", &TBetterObject::StaticClass(),
                            &detail::MakeDefault<TClassFactory<T>>);
    return cls;
  }
  const TClass& ClassType() const override { return StaticClass(); }

  void RegisterClass(const TClass& cls) { Classes.push_back(&cls); }
  NativeInt GetCount() const { return static_cast<NativeInt>(Classes.size()); }
  const TClass& GetClass(NativeInt index) const { return *Classes.at(static_cast<size_t>(index)); }
  NativeInt IndexOf(UnicodeStringView name) const {
    for (size_t i = 0; i < Classes.size(); ++i)
      if (ClassNameMatches(*Classes[i], name)) return static_cast<NativeInt>(i);
    return -1;
  }
  // A new instance (its Init has run), or nullptr for an unknown name. The caller owns it.
  T* CreateClass(UnicodeStringView name) const {
    const NativeInt i = IndexOf(name);
    if (i < 0) return nullptr;
    return CastCreated<T>(Classes[static_cast<size_t>(i)]->Create());
  }

  std::vector<const TClass*> Classes;
};

class TClassClassFactory : public TSharedObject {
  ZP_CLASS(TClassClassFactory, TSharedObject)
 public:
  void RegisterClass(const TClass& key, const TClass& cls);
  NativeInt IndexOf(const TClass& key) const;
  const TClass& GetClass(NativeInt index) const { return *Classes.at(static_cast<size_t>(index)); }
  NativeInt GetCount() const { return static_cast<NativeInt>(Classes.size()); }
  TBetterObject* CreateClass(const TClass& key) const;
  TBetterObject* CreateClassByName(UnicodeStringView name) const;

 private:
  std::vector<const TClass*> Classes;
  std::vector<const TClass*> Keys;
};

}  // namespace zp
