#include "net/discovery/skills.h"

#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/objects/orderly_init.h"
#include "net/server/address_helpers.h"

namespace zp {

namespace {

TSkills* gSkills = nullptr;

std::vector<UnicodeString> SplitFields(const UnicodeString& text) {
  std::vector<UnicodeString> out;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(u',', start);
    if (comma == UnicodeString::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
}

bool Contains(const UnicodeString& hay, const UnicodeString& needle) {
  return hay.find(needle) != UnicodeString::npos;
}

}  // namespace

// ---- TSkillInfo ---------------------------------------------------------------------------------

UnicodeString TSkillInfo::ToString() const {
  return Name + u"," + IntToStr(Number) + u"," + SkillType + u"," + Endpoint + u"," + Host() + u"," + HostID +
         u"," + IntToStr(CheckPort) + u"," + (Local ? u"1" : u"0");
}

void TSkillInfo::FromString(const UnicodeString& text) {
  const std::vector<UnicodeString> f = SplitFields(text);
  if (f.size() < 6 || f.size() > 8)
    throw ECritical(u"unrecognized count in skillinfo: " + IntToStr(static_cast<Int64>(f.size())));
  TSkillInfo r;
  r.Name = f[0];
  r.Number = StrToInt(f[1]);
  r.SkillType = f[2];
  r.Endpoint = f[3];
  r.Address = f[4];
  r.HostID = f[5];
  r.CheckPort = f.size() >= 7 ? StrToInt(f[6]) : 1212;
  r.Local = f.size() == 8 && f[7] == u"1";
  *this = r;
}

UnicodeString TSkillInfo::Host() const {
  const size_t at = HostID.find(u'@');
  if (at == UnicodeString::npos) return u"";
  const size_t slash = HostID.find(u'/', at + 1);
  return slash == UnicodeString::npos ? HostID.substr(at + 1) : HostID.substr(at + 1, slash - at - 1);
}

// ---- TSkillDef ------------------------------------------------------------------------------------

void TSkillDef::Init() {
  inherited::Init();
  LastHeard = GetTicker();
}

bool TSkillDef::IsValid(Int64 now) const {
  return Info.Local || (LastValidated != SKILL_NEVER && now - LastValidated < SKILL_VALID_MS) ||
         (LastHeard != SKILL_NEVER && now - LastHeard < SKILL_VALID_MS);
}

bool TSkillDef::NeedsValidation(Int64 now) const {
  return !Info.Local && (LastChecked == SKILL_NEVER || now - LastChecked > SKILL_CHECK_MS);
}

// ---- TSkills --------------------------------------------------------------------------------------

Int64 TSkills::Now() const {
  return Clock ? Clock() : GetTicker();
}

void TSkills::Detach() {
  if (Detached) return;
  {
    TObjectLockGuard g(this);
    for (TSkillDef* d : FList) d->Free();
    FList.clear();
  }
  inherited::Detach();
}

void TSkills::RegisterLocalSkill(LongInt eport, const UnicodeString& name, LongInt number,
                                 const UnicodeString& endpoint, const UnicodeString& skillType) {
  TOwned<TSkillDef> d(New<TSkillDef>());
  d->Info.Init();
  d->Info.Name = name;
  d->Info.Number = number;
  d->Info.SkillType = skillType;
  d->Info.Endpoint = endpoint;
  d->Info.HostID = GetHostID(eport);
  d->Info.CheckPort = eport;
  d->Info.Local = true;
  TObjectLockGuard g(this);
  if (IndexOf(d->Info) >= 0) return;
  FList.push_back(d.release());
}

void TSkills::RegisterSkill(const UnicodeString& text, const UnicodeString& fromAddress, LongInt) {
  TSkillInfo info;
  info.FromString(text);
  info.Local = false;
  info.Address = fromAddress;
  TObjectLockGuard g(this);
  const LongInt i = IndexOf(info);
  if (i >= 0) {
    FList[static_cast<size_t>(i)]->LastHeard = Now();
    return;
  }
  TOwned<TSkillDef> d(New<TSkillDef>());
  d->Info = info;
  const Int64 now = Now();
  d->LastHeard = d->LastValidated = d->LastChecked = now;
  FList.push_back(d.release());
}

void TSkills::MarkValid(const UnicodeString& text, const UnicodeString& address, LongInt port, bool flag) {
  TObjectLockGuard g(this);
  LongInt i = IndexOf(text, flag);
  if (i < 0) {
    RegisterSkill(text, address, port);
    i = IndexOf(text, flag);
  }
  if (i < 0) return;
  TSkillDef* d = FList[static_cast<size_t>(i)];
  const Int64 now = Now();
  d->LastChecked = d->LastHeard = d->LastValidated = now;
}

LongInt TSkills::IndexOf(const UnicodeString& text, bool) {
  TSkillInfo parsed;
  parsed.FromString(text);
  const UnicodeString host = LowerCase(parsed.Host());
  const UnicodeString type = LowerCase(parsed.SkillType);
  // An empty host or type would be contained in every skill's: it matches nothing.
  if (host.empty() || type.empty()) return -1;
  TObjectLockGuard g(this);
  for (size_t i = 0; i < FList.size(); ++i) {
    const TSkillInfo& k = FList[i]->Info;
    if (Contains(LowerCase(k.HostID), host + u"/") && Contains(LowerCase(k.SkillType), type) &&
        k.Name == parsed.Name)
      return static_cast<LongInt>(i);
  }
  return -1;
}

LongInt TSkills::IndexOf(const TSkillInfo& info, bool) {
  TObjectLockGuard g(this);
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i]->Info == info) return static_cast<LongInt>(i);
  return -1;
}

bool TSkills::HasLocal(const UnicodeString& text, bool flag) {
  TObjectLockGuard g(this);
  const LongInt i = IndexOf(text, flag);
  return i >= 0 && FList[static_cast<size_t>(i)]->Info.Local;
}

void TSkills::Remove(const UnicodeString& text, bool flag) {
  TObjectLockGuard g(this);
  const LongInt i = IndexOf(text, flag);
  if (i >= 0) Delete(i);
}

bool TSkills::RemoveRemote(const UnicodeString& text, const UnicodeString& fromAddress) {
  TObjectLockGuard g(this);
  const LongInt i = IndexOf(text);
  if (i < 0) return false;
  const TSkillInfo& k = FList[static_cast<size_t>(i)]->Info;
  if (k.Local || k.Address != fromAddress) return false;
  Delete(i);
  return true;
}

void TSkills::Delete(LongInt index) {
  TObjectLockGuard g(this);
  TSkillDef* d = FList.at(static_cast<size_t>(index));
  FList.erase(FList.begin() + index);
  d->Free();
}

void TSkills::ScrubSkills() {
  TObjectLockGuard g(this);
  for (LongInt i = static_cast<LongInt>(FList.size()) - 1; i >= 0; --i)
    if (!FList[static_cast<size_t>(i)]->IsValid(Now())) Delete(i);
}

IPtr<IHolder<TStringList>> TSkills::GetSkillList(bool localOnly) {
  auto* l = New<TStringList>();
  auto h = MakeHolder(l);
  TObjectLockGuard g(this);
  for (TSkillDef* d : FList)
    if (!localOnly || d->Info.Local) l->Add(d->Info.ToString());
  return h;
}

IPtr<IHolder<TStringList>> TSkills::GetValidSkillList() {
  auto* l = New<TStringList>();
  auto h = MakeHolder(l);
  TObjectLockGuard g(this);
  for (TSkillDef* d : FList)
    if (d->IsValid(Now())) l->Add(d->Info.ToString());
  return h;
}

TSkillArray TSkills::GetSkillListToCheck() {
  TObjectLockGuard g(this);
  TSkillArray out;
  for (TSkillDef* d : FList)
    if (d->NeedsValidation(Now())) out.push_back(d->Info);
  const Int64 now = Now();
  for (TSkillDef* d : FList) d->LastChecked = now;
  return out;
}

TSkillArray TSkills::GetSkillsOfType(const UnicodeString& name, const UnicodeString& skillType) {
  TObjectLockGuard g(this);
  TSkillArray out;
  for (TSkillDef* d : FList)
    if (d->IsValid(Now()) && SameText(d->Info.Name, name) &&
        (skillType.empty() || SameText(d->Info.SkillType, skillType)))
      out.push_back(d->Info);
  return out;
}

TSkillDef* TSkills::Find(const UnicodeString& name) {
  TObjectLockGuard g(this);
  for (TSkillDef* d : FList)
    if (SameText(d->Info.Name, name)) return d;
  return nullptr;
}

TSkillArray TSkills::FindAll(const UnicodeString& name) {
  TObjectLockGuard g(this);
  TSkillArray out;
  for (TSkillDef* d : FList)
    if (SameText(d->Info.Name, name)) out.push_back(d->Info);
  return out;
}

LongInt TSkills::GetCount() {
  TObjectLockGuard g(this);
  return static_cast<LongInt>(FList.size());
}

TSkills::TSkillState TSkills::GetSkill(LongInt index) {
  TObjectLockGuard g(this);
  const TSkillDef* d = FList.at(static_cast<size_t>(index));
  return {d->Info, d->LastHeard, d->LastChecked, d->LastValidated};
}

TSkills* Skills() {
  return gSkills;
}

void RegisterLocalSkill(LongInt eport, const UnicodeString& name, LongInt number,
                        const UnicodeString& endpoint, const UnicodeString& skillType) {
  Skills()->RegisterLocalSkill(eport, name, number, endpoint, skillType);
}

namespace {
void SkillsStart() {
  if (!gSkills) gSkills = New<TSkills>();
}
void SkillsStop() {
  if (gSkills) gSkills->Free();
  gSkills = nullptr;
}
}  // namespace

void RegisterUnit_skill() {
  Init().RegisterProcs(u"skill", &SkillsStart, &SkillsStop, u"ManagedThread,CommandProcessor");
}

}  // namespace zp
