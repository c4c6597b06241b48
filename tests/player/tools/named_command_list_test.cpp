/*
 * Checks a list that keeps commands by name: lookup, the removal of completed commands once time
 * has passed, and the release of what it holds. The first test reads the shared GNC list, and the
 * others each build a list of their own, so no test sees another's names. Raw pointers are kept
 * beside the holders so that a test can ask whether a command still lives after its last holder
 * has gone.
 */
#include "player/tools/named_command_list.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace zp {
namespace {

IPtr<IHolder<TCommand>> NamedCommand(UnicodeStringView name, bool run) {
  TCommand* c = zp::New<TEmptyCommand>();
  c->SetName(name);
  if (run) {
    c->Start();
    c->WaitFor(-1);
  }
  return MakeHolder(c);
}

TEST(NamedCommandList, TheUnitMakesTheGlobalList) {
  ASSERT_NE(GNC, nullptr);
  EXPECT_EQ(GNC->GetStaleLimit(), 0u);
}

TEST(NamedCommandList, CompletedCommandsAreCombedOnceTimeHasPassed) {
  TOwned<TNamedCommandList> list(zp::New<TNamedCommandList>());
  test::THandTicker ticker;
  auto done = NamedCommand(u"done", true);
  TCommand* doneCommand = done->o();
  list->ProvideCommand(done);
  // Leaves the list as the only holder, so that combing the command also frees it. From here
  // doneCommand is compared or passed to IsLiveObject, not dereferenced.
  done = nullptr;
  EXPECT_EQ(list->FindCommand(u"done"), doneCommand) << "no time has passed since it completed";
  ticker.Advance(1);
  list->ProvideCommand(NamedCommand(u"pending", false));
  EXPECT_EQ(list->IndexOf(u"done"), -1) << "combed by the next provide";
  EXPECT_FALSE(IsLiveObject(doneCommand)) << "the last holder freed it";
  EXPECT_EQ(list->IndexOf(u"pending"), 0);
  ticker.Advance(50);
  list->CombStaleCommands();
  EXPECT_EQ(list->Count(), 1) << "a command that never completed is never stale";
}

TEST(NamedCommandList, NamesAreExactAndTheFirstWins) {
  TOwned<TNamedCommandList> list(zp::New<TNamedCommandList>());
  auto first = NamedCommand(u"Job", false), second = NamedCommand(u"Job", false),
       lower = NamedCommand(u"job", false);
  list->ProvideCommand(first);
  list->ProvideCommand(second);
  list->ProvideCommand(lower);
  EXPECT_EQ(list->FindCommand(u"Job"), first->o());
  EXPECT_EQ(list->FindCommand(u"job"), lower->o());
  EXPECT_EQ(list->IndexOf(u"JOB"), -1);
  EXPECT_EQ(list->FindCommand(u"nothing"), nullptr);
}

TEST(NamedCommandList, LettingGoAndClearing) {
  TOwned<TNamedCommandList> list(zp::New<TNamedCommandList>());
  auto h = NamedCommand(u"kept", false);
  TCommand* c = h->o();
  // This count is separate from the holders: it reads 1 while the list also holds the command.
  // NoNeedCommand brings it to 0, and the command lives on until ClearCommands drops the list's
  // holder.
  c->AddRef();
  list->ProvideCommand(h);
  h = nullptr;
  list->NoNeedCommand(u"unknown");
  EXPECT_EQ(c->GetRefCount(), 1);
  list->NoNeedCommand(u"kept");
  EXPECT_EQ(c->GetRefCount(), 0);
  EXPECT_EQ(list->Count(), 1) << "an incomplete command stays registered";
  list->ClearCommands();
  EXPECT_EQ(list->Count(), 0);
  EXPECT_FALSE(IsLiveObject(c));
}

}  // namespace
}  // namespace zp
