// The numbered steps of the song-book schema as tables: each entry names the version it must be, what
// it runs and where. UpgradeDB (schema_engine.cpp) hands every entry to TzpTarnBase::Upgrade in order
// and refuses a table whose numbers do not follow on, so a step can never shift the numbers after it.
#pragma once

#include <functional>
#include <vector>

#include "songbook/vospa_base.h"

namespace zp::songbook {

enum TStepForm {
  sfEmpty,            // a retired step: recorded, nothing runs
  sfMy,               // MySQL statements on a book-building connection of its own
  sfMyHeld,           // MySQL statements on the connection UpgradeDB holds for the run
  sfCH,               // column-store statements on one connection of the node, each logged first
  sfPair,             // a local table and its distributed front with the engines given
  sfReplicatedPair,   // the same with a replicated local table and the sort clause given
  sfReplicatedLocal,  // only the local statement of such a pair
  sfReplicatedFront,  // only the front statement of such a pair
  sfCall,             // an operation of the model
};

struct TSchemaStep {
  Int64 Version = 0;
  TStepForm Form = sfEmpty;
  // sfMy, sfMyHeld, sfCH: the statements in order. sfPair: base name, columns, local engine, front
  // engine. sfReplicated...: base name, columns, sort clause.
  std::vector<UnicodeString> Texts;
  Int64 Node = -1;
  std::function<void(TzpVospaBase&, Tkvnxdb* held)> Call;
  // Empty steps only: one entry for a counted run of them.
  Int64 Count = 1;
  // Column-store statements run (each logged) before the step's own ones: the drops before a pair.
  std::vector<UnicodeString> Before;
};
using TSchemaSteps = std::vector<TSchemaStep>;

inline TSchemaStep Step(Int64 v, TStepForm form, std::vector<UnicodeString> texts = {}, Int64 node = -1) {
  TSchemaStep s;
  s.Version = v;
  s.Form = form;
  s.Texts = std::move(texts);
  s.Node = node;
  return s;
}
inline TSchemaStep Empty(Int64 v, Int64 count = 1) {
  TSchemaStep s = Step(v, sfEmpty);
  s.Count = count;
  return s;
}
inline TSchemaStep My(Int64 v, std::vector<UnicodeString> statements) {
  return Step(v, sfMy, std::move(statements));
}
inline TSchemaStep Held(Int64 v, UnicodeString statement) {
  return Step(v, sfMyHeld, {std::move(statement)});
}
inline TSchemaStep CH(Int64 v, std::vector<UnicodeString> statements, Int64 node = -1) {
  return Step(v, sfCH, std::move(statements), node);
}
inline TSchemaStep Pair(Int64 v, UnicodeString base, UnicodeString columns, UnicodeString local,
                        UnicodeString front) {
  return Step(v, sfPair, {std::move(base), std::move(columns), std::move(local), std::move(front)});
}
// The usual pair: a replacing local table ordered by sort (dtf the version) and its front.
inline TSchemaStep StdPair(Int64 v, const UnicodeString& base, UnicodeString columns,
                           const UnicodeString& sort) {
  return Pair(v, base, std::move(columns), u"ENGINE = ReplacingMergeTree(dtf) ORDER BY (" + sort + u")",
              u"ENGINE = Distributed('sar', 'roke', '" + base + u"_n', shard)");
}
inline TSchemaStep RPair(Int64 v, UnicodeString base, UnicodeString columns, UnicodeString sort,
                         TStepForm form = sfReplicatedPair) {
  return Step(v, form, {std::move(base), std::move(columns), std::move(sort)});
}
inline TSchemaStep After(std::vector<UnicodeString> before, TSchemaStep step) {
  step.Before = std::move(before);
  return step;
}
inline TSchemaStep Call(Int64 v, std::function<void(TzpVospaBase&, Tkvnxdb*)> call) {
  TSchemaStep s = Step(v, sfCall);
  s.Call = std::move(call);
  return s;
}

// Grave accents doubled, for a statement shown in marked-up log text.
UnicodeString CEnc(const UnicodeString& s);
// A column-store statement of a step: logged (accents doubled), then run on the node.
void RunCH(TzpVospaBase& z, const UnicodeString& statement, Int64 node = -1);
// A MySQL statement of a step: logged, then run on a book-building connection.
void RunMy(TzpVospaBase& z, const UnicodeString& statement);
// A correction rule of a step: approved (flags 1, or 5 to apply it at once), no artist.
TSchemaStep Rule(Int64 v, const UnicodeString& table, const UnicodeString& fixin, const UnicodeString& fixout,
                 bool leftWild, bool rightWild, Byte flags = cfApproved);

// The versions of each run, in order.
TSchemaSteps SchemaSteps1To130();
TSchemaSteps SchemaSteps131To320();
TSchemaSteps SchemaSteps321To566();
TSchemaSteps SchemaSteps567To676();
TSchemaSteps SchemaSteps677To767();
TSchemaSteps SchemaSteps768To894();
TSchemaSteps SchemaSteps895To1026();
TSchemaSteps SchemaSteps1027To1047();
// Appends the groups of the later integrity passes from version v (moved past them).
void IntegrityPass(TSchemaSteps& s, Int64& v, bool third);

// Before the library model is made on a connection's database: the first form of library (version 676,
// no column name) goes when it is empty, and is kept as library_v676 when it holds rows, so that the new
// form can be made in either case. Raises when library_v676 is already there.
void ReplaceFirstFormLibrary(TzpVospaBase& z, Tkvnxdb* db);
// The eight named upgrades after the newest numbered version (named_upgrades.cpp), in their order.
void RunNamedUpgrades(TzpVospaBase& z);

// Runs the entries through TzpTarnBase::Upgrade; raises ECritical when an entry's version is not the
// one that comes.
void RunSchemaSteps(TzpVospaBase& z, const TSchemaSteps& steps, Tkvnxdb* held);

}  // namespace zp::songbook
