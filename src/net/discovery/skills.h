// The skills registry: the services this instance offers (local skills) and those other instances
// announced through discovery (remote skills). A skill travels as one line of eight comma-separated
// fields: name, number, type, endpoint, host, host id, check port, local flag. A remote skill is dropped
// 30 minutes after it was last heard or validated, and asks for a validity check 3 minutes after the
// last one; local skills never expire. Times are the monotonic millisecond ticker (never the wall
// clock, so a clock change neither expires nor prolongs a skill).
#pragma once

#include <functional>
#include <vector>

#include "foundation/objects/holders.h"
#include "foundation/objects/shared_object.h"
#include "foundation/strings/string_list.h"

namespace zp {

struct TSkillInfo {
  UnicodeString Name;
  LongInt Number = 0;
  UnicodeString SkillType;
  UnicodeString Endpoint;
  UnicodeString Address = u"localhost";
  UnicodeString HostID;
  LongInt CheckPort = 0;
  bool Local = false;

  void Init() { *this = TSkillInfo{}; }
  UnicodeString ToString() const;
  // Raises ECritical "unrecognized count in skillinfo: N" for fewer than 6 or more than 8 fields, and
  // the conversion error for a number or check port that is not decimal. The record is changed only
  // when the whole text reads.
  void FromString(const UnicodeString& text);
  // The host id's part between the first "@" and the next "/".
  UnicodeString Host() const;
  bool operator==(const TSkillInfo& o) const {
    return HostID == o.HostID && Name == o.Name && SkillType == o.SkillType;
  }
};

using TSkillArray = std::vector<TSkillInfo>;

// Validity periods in milliseconds.
inline constexpr Int64 SKILL_VALID_MS = 30 * 60 * 1000;
inline constexpr Int64 SKILL_CHECK_MS = 3 * 60 * 1000;
// A time that never happened.
inline constexpr Int64 SKILL_NEVER = -1;

class TSkillDef : public TBetterObject {
  ZP_CLASS(TSkillDef, TBetterObject)
 public:
  void Init() override;
  bool IsValid(Int64 now) const;
  bool NeedsValidation(Int64 now) const;

  TSkillInfo Info;
  Int64 LastHeard = SKILL_NEVER;
  Int64 LastChecked = SKILL_NEVER;
  Int64 LastValidated = SKILL_NEVER;
};

class TSkills : public TSharedObject {
  ZP_CLASS(TSkills, TSharedObject)
 public:
  void Detach() override;

  // The millisecond clock of the registry's times: the ticker unless a test sets its own.
  std::function<Int64()> Clock;
  Int64 Now() const;

  void RegisterLocalSkill(LongInt eport, const UnicodeString& name, LongInt number,
                          const UnicodeString& endpoint, const UnicodeString& skillType);
  void RegisterSkill(const UnicodeString& text, const UnicodeString& fromAddress, LongInt fromPort);
  void MarkValid(const UnicodeString& text, const UnicodeString& address, LongInt port, bool flag);
  // The first skill matching a text: same name (with case), a host id containing the text's host + "/"
  // and a type containing the text's type (both without case). A text whose host or type is empty
  // matches nothing.
  LongInt IndexOf(const UnicodeString& text, bool flag = true);
  LongInt IndexOf(const TSkillInfo& info, bool flag = true);
  bool Has(const UnicodeString& text, bool flag = true) { return IndexOf(text, flag) >= 0; }
  bool Has(const TSkillInfo& info, bool flag = true) { return IndexOf(info, flag) >= 0; }
  bool HasLocal(const UnicodeString& text, bool flag = true);
  void Remove(const UnicodeString& text, bool flag = true);
  // Removes the matching remote skill only when it was heard from that address: what an "inval"
  // datagram may do.
  bool RemoveRemote(const UnicodeString& text, const UnicodeString& fromAddress);
  void Delete(LongInt index);
  void ScrubSkills();
  IPtr<IHolder<TStringList>> GetSkillList(bool localOnly);
  IPtr<IHolder<TStringList>> GetValidSkillList();
  TSkillArray GetSkillListToCheck();
  TSkillArray GetSkillsOfType(const UnicodeString& name, const UnicodeString& skillType);
  // The registry keeps owning the skill.
  TSkillDef* Find(const UnicodeString& name);
  TSkillArray FindAll(const UnicodeString& name);
  LongInt GetCount();
  struct TSkillState {
    TSkillInfo Info;
    Int64 LastHeard, LastChecked, LastValidated;
  };
  // A copy of the skill at an index.
  TSkillState GetSkill(LongInt index);

 private:
  std::vector<TSkillDef*> FList;
};

// The one registry, made by the unit "skill".
TSkills* Skills();
void RegisterLocalSkill(LongInt eport, const UnicodeString& name, LongInt number,
                        const UnicodeString& endpoint, const UnicodeString& skillType);
void RegisterUnit_skill();

}  // namespace zp
