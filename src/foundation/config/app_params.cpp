#include "foundation/config/app_params.h"

#include <optional>
#include <utility>

#include "foundation/base/exceptions.h"
#include "foundation/strings/conversions.h"
#include "foundation/base/sysutils.h"
#include "foundation/platform/critical_section.h"
#include "foundation/system/debug_log.h"
#include "foundation/base/log.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/platform/paths.h"
#include "foundation/base/tick_count.h"

namespace zp {

namespace {

constexpr Int64 kCacheMs = 30000;

struct TParamsState {
  TCLXCriticalSection AppLock;
  TAppParams* GAP = nullptr;
  TAppParams* GUP = nullptr;
  Int64 APCount = 0;
  Int64 UPCount = 0;
  TAppParams* CachedGAP = nullptr;
  Int64 CachedGAPTime = 0;
  UnicodeString AlternateParamsFileName;
  TParamsState() { ICS(AppLock, u"AppLock"); }
};

// Lives to the end of the process: settings may be read by the last finalisations.
TParamsState& State() {
  static TParamsState* s = new TParamsState();
  return *s;
}

TAppParams* NewParams() {
  TAppParams* p = New<TAppParams>();
  p->AutoAdd = true;
  return p;
}

// Runs one access inside an application (or user) batch. The batch's end runs exactly once: after
// the access, where a failed save raises to the caller, or, when the access itself raises, before its
// error goes on (a failed save is then only logged, so the access's error is the one reported).
template <class F>
auto InBatch(void (*begin)(), void (*end)(), TAppParams* TParamsState::*params, F&& f) {
  begin();
  using R = decltype(f(static_cast<TAppParams*>(nullptr)));
  std::optional<R> r;
  try {
    r.emplace(f(State().*params));
  } catch (...) {
    try {
      end();
    } catch (const std::exception& e) {
      Log(u"Saving the settings after a failed access failed too: " + ExceptionText(e));
    }
    throw;
  }
  end();
  return std::move(*r);
}

template <class F>
auto InAppBatch(F&& f) {
  return InBatch(&APBegin, &APEnd, &TParamsState::GAP, std::forward<F>(f));
}

template <class F>
auto InUserBatch(F&& f) {
  return InBatch(&UPBegin, &UPEnd, &TParamsState::GUP, std::forward<F>(f));
}

template <class F>
auto WithFile(const UnicodeString& fileName, F&& f) {
  TOwned<TAppParams> p(NewParams());
  p->LoadFromFile(fileName);
  return f(p.get());
}

const char16_t* BoolNum(bool b) {
  return b ? u"-1" : u"0";
}

}  // namespace

bool StrToBoolPlatform(UnicodeStringView s) {
  Int64 n = 0;
  if (TryStrToInt64(s, n)) return n != 0;
  if (SameText(s, u"TRUE")) return true;
  if (SameText(s, u"FALSE")) return false;
  throw EConvertError(u"\"" + UnicodeString(s) + u"\" is not a valid boolean.");
}

UnicodeString GetApplicationParamsFileName() {
  TCSGuard g(State().AppLock);
  if (!State().AlternateParamsFileName.empty()) return State().AlternateParamsFileName;
  return AppDataPath() + u"app.params";
}

void SetAlternateParamsFileName(const UnicodeString& fileName) {
  TCSGuard g(State().AppLock);
  State().AlternateParamsFileName = fileName;
}

UnicodeString GetUserParamsFileName() {
  return GetHomeRoot() + ExtractFileName(DLLName()) + u".app.params";
}

void ExpireCachedGap(bool force) {
  TParamsState& s = State();
  TCSGuard g(s.AppLock);
  if (!force && GetTimeSince(s.CachedGAPTime) <= kCacheMs) return;
  if (!s.CachedGAP || s.CachedGAP == s.GAP) return;
  TAppParams* cached = s.CachedGAP;
  s.CachedGAP = nullptr;
  TOwned<TAppParams> owned(cached);
  cached->SaveToFile(cached->FileName);
}

TAppParams* NeedAppParams() {
  TParamsState& s = State();
  TOwned<TAppParams> fresh(NewParams());
  ECS(s.AppLock);
  try {
    ExpireCachedGap(false);
    const UnicodeString name = GetApplicationParamsFileName();
    if (s.CachedGAP && s.CachedGAP->FileName == name) return s.CachedGAP;
    if (FileExistsEx(name))
      fresh->LoadFromFile(name);
    else
      fresh->FileName = name;
    return fresh.release();
  } catch (...) {
    LCS(s.AppLock);
    throw;
  }
}

void NoNeedAppParams(TAppParams* params) {
  TParamsState& s = State();
  try {
    params->SaveToFile(GetApplicationParamsFileName());
  } catch (...) {
    // The changes that could not be saved are dropped with their object (a cached one is no longer
    // cached), so the next access reads what the file holds.
    if (s.CachedGAP == params) s.CachedGAP = nullptr;
    TOwned<TAppParams> dropped(params);
    LCS(s.AppLock);
    throw;
  }
  // A cached object for another file name is replaced: save it and free it.
  if (s.CachedGAP && s.CachedGAP != params) {
    TOwned<TAppParams> old(s.CachedGAP);
    s.CachedGAP = nullptr;
    try {
      old->SaveToFile(old->FileName);
    } catch (const std::exception& e) {
      Log(u"Saving replaced application settings failed: " + ExceptionText(e));
    }
  }
  s.CachedGAP = params;
  s.CachedGAPTime = GetTicker();
  LCS(s.AppLock);
}

TAppParams* NeedUserParams() {
  TParamsState& s = State();
  TOwned<TAppParams> fresh(NewParams());
  ECS(s.AppLock);
  try {
    const UnicodeString name = GetUserParamsFileName();
    Log(u"NeedUserParams: filename=" + name);
    if (FileExistsEx(name)) {
      Log(u"NeedUserParams: Loading from existing file");
      fresh->LoadFromFile(name);
    } else {
      Log(u"NeedUserParams: File does not exist, will create on save");
      fresh->FileName = name;
    }
    return fresh.release();
  } catch (...) {
    LCS(s.AppLock);
    throw;
  }
}

void NoNeedUserParams(TAppParams* params) {
  TParamsState& s = State();
  TOwned<TAppParams> owned(params);
  try {
    const UnicodeString name = GetUserParamsFileName();
    Log(u"NoNeedUserParams: Saving to \"" + name + u"\" modified=" + (params->Modified ? u"True" : u"False"));
    params->SaveToFile(name);
    Log(u"NoNeedUserParams: SaveToFile complete");
  } catch (...) {
    LCS(s.AppLock);
    throw;
  }
  LCS(s.AppLock);
}

void APBegin() {
  TParamsState& s = State();
  ECS(s.AppLock);
  try {
    if (!s.GAP) s.GAP = NeedAppParams();
  } catch (...) {
    LCS(s.AppLock);
    throw;
  }
  ++s.APCount;
}

void APEnd() {
  TParamsState& s = State();
  if (--s.APCount == 0) {
    TAppParams* p = s.GAP;
    s.GAP = nullptr;
    try {
      NoNeedAppParams(p);
    } catch (...) {
      LCS(s.AppLock);
      throw;
    }
  }
  LCS(s.AppLock);
}

void UPBegin() {
  TParamsState& s = State();
  ECS(s.AppLock);
  try {
    if (!s.GUP) s.GUP = NeedUserParams();
  } catch (...) {
    LCS(s.AppLock);
    throw;
  }
  ++s.UPCount;
}

void UPEnd() {
  TParamsState& s = State();
  if (--s.UPCount == 0) {
    TAppParams* p = s.GUP;
    s.GUP = nullptr;
    try {
      NoNeedUserParams(p);
    } catch (...) {
      LCS(s.AppLock);
      throw;
    }
  }
  LCS(s.AppLock);
}

// --- application settings -------------------------------------------------------------------------

UnicodeString APGet(UnicodeStringView key, const UnicodeString& def, bool) {
  return InAppBatch([&](TAppParams* p) { return p->GetItemEx(key, UnicodeStringView(def)); });
}
UnicodeString APGet(UnicodeStringView key, const char16_t* def, bool b) {
  return APGet(key, UnicodeString(def), b);
}
double APGet(UnicodeStringView key, double def, bool) {
  return InAppBatch([&](TAppParams* p) { return p->GetItemEx(key, def); });
}
Int64 APGet(UnicodeStringView key, Int64 def, bool) {
  return InAppBatch([&](TAppParams* p) { return p->GetItemEx(key, def); });
}
bool APGet(UnicodeStringView key, bool def, bool) {
  return InAppBatch(
      [&](TAppParams* p) { return StrToBoolPlatform(p->GetItemEx(key, UnicodeStringView(BoolNum(def)))); });
}
std::vector<Int64> APGetIntegerArray(UnicodeStringView key, bool) {
  return InAppBatch([&](TAppParams* p) { return p->GetIntegerParameterArray(key); });
}
void APPut(UnicodeStringView key, const UnicodeString& value, bool) {
  InAppBatch([&](TAppParams* p) {
    p->GetItem(key)->SetValue(value);
    return 0;
  });
}
void APPutIntegerArray(UnicodeStringView key, const std::vector<Int64>& values, bool) {
  InAppBatch([&](TAppParams* p) {
    p->SetIntegerParameterArray(key, values);
    return 0;
  });
}

// --- user settings --------------------------------------------------------------------------------

UnicodeString UPGet(UnicodeStringView key, const UnicodeString& def, bool) {
  return InUserBatch([&](TAppParams* p) { return p->GetItemEx(key, UnicodeStringView(def)); });
}
UnicodeString UPGet(UnicodeStringView key, const char16_t* def, bool b) {
  return UPGet(key, UnicodeString(def), b);
}
Int64 UPGet(UnicodeStringView key, Int64 def, bool) {
  return InUserBatch([&](TAppParams* p) { return p->GetItemEx(key, def); });
}
bool UPGet(UnicodeStringView key, bool def, bool) {
  return InUserBatch([&](TAppParams* p) { return p->GetItemEx(key, def); });
}
double UPGet(UnicodeStringView key, double def, bool) {
  return InUserBatch([&](TAppParams* p) { return p->GetItemEx(key, def); });
}
void UPPut(UnicodeStringView key, const UnicodeString& value, bool) {
  InUserBatch([&](TAppParams* p) {
    p->GetItem(key)->SetValue(value);
    return 0;
  });
}
void UPPut(UnicodeStringView key, const char16_t* value, bool b) {
  UPPut(key, UnicodeString(value), b);
}
void UPPut(UnicodeStringView key, Int64 value, bool b) {
  UPPut(key, IntToStr(value), b);
}
void UPPut(UnicodeStringView key, bool value, bool b) {
  UPPut(key, UnicodeString(BoolNum(value)), b);
}
void UPPut(UnicodeStringView key, double value, bool b) {
  UPPut(key, FloatToStr(value), b);
}

// --- other files ----------------------------------------------------------------------------------

UnicodeString CPGet(const UnicodeString& fileName, UnicodeStringView key, const UnicodeString& def, bool) {
  return WithFile(fileName, [&](TAppParams* p) { return p->GetItemEx(key, UnicodeStringView(def)); });
}
Int64 CPGet(const UnicodeString& fileName, UnicodeStringView key, Int64 def, bool) {
  return WithFile(fileName, [&](TAppParams* p) { return p->GetItemEx(key, def); });
}
bool CPGet(const UnicodeString& fileName, UnicodeStringView key, bool def, bool) {
  return WithFile(fileName, [&](TAppParams* p) { return p->GetItemEx(key, def); });
}
double CPGet(const UnicodeString& fileName, UnicodeStringView key, double def, bool) {
  return WithFile(fileName, [&](TAppParams* p) { return p->GetItemEx(key, def); });
}

template <class Setter>
static void CPPutWith(const UnicodeString& fileName, UnicodeStringView key, Setter&& set) {
  WithFile(fileName, [&](TAppParams* p) {
    set(p->GetItem(key));
    p->SaveToFile(fileName);
    return 0;
  });
}
void CPPut(const UnicodeString& fileName, UnicodeStringView key, const UnicodeString& value, bool) {
  CPPutWith(fileName, key, [&](TNameValuePair* pair) { pair->SetValue(value); });
}
void CPPut(const UnicodeString& fileName, UnicodeStringView key, Int64 value, bool) {
  CPPutWith(fileName, key, [&](TNameValuePair* pair) { pair->SetAsInteger(value); });
}
void CPPut(const UnicodeString& fileName, UnicodeStringView key, bool value, bool) {
  CPPutWith(fileName, key, [&](TNameValuePair* pair) { pair->SetAsBoolean(value); });
}
void CPPut(const UnicodeString& fileName, UnicodeStringView key, double value, bool) {
  CPPutWith(fileName, key, [&](TNameValuePair* pair) { pair->SetAsReal(value); });
}

// --- unit -----------------------------------------------------------------------------------------

static void APInit() {
  State().APCount = 0;
  State().UPCount = 0;
  DebugLog().SetLogFileDays(static_cast<NativeInt>(Round(APGet(u"LogFileDays", 60.0))));
}

static void APFinal() {
  try {
    ExpireCachedGap(true);
  } catch (const std::exception& e) {
    Log(u"Saving the application settings at shut-down failed: " + ExceptionText(e));
  }
}

void RegisterUnit_APDefaults() {
  Init().RegisterProcs(u"APDefaults", nullptr, nullptr, u"");
}

void RegisterUnit_ApplicationParams() {
  Init().RegisterProcs(u"ApplicationParams", &APInit, &APFinal, u"APDefaults");
}

}  // namespace zp
