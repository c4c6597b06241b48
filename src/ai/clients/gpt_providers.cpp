// The built-in model table and its search.
#include "ai/clients/gpt_providers.h"

#include <cmath>

#include "foundation/base/sysutils.h"
#include "foundation/objects/orderly_init.h"

namespace zp {

// Null before StartChatGPT has run and again after StopChatGPT. Converse uses it without a test,
// so the unit must be running by then.
TGPTProviders* GPTP = nullptr;

void TGPTProviders::Init() {
  TSharedObject::Init();
  InitHardCoded();
}

// Builds the rows in a local vector and moves it into Table at the end, so a name that raises
// leaves the existing table as it was.
void TGPTProviders::InitHardCoded() {
  struct TRow {
    const char16_t* Name;
    Int64 Context;
    Single Rating, Intelligence, Temperature, TopP;
  };
  // The order matters: a row's position is the number that ModelListPrompt shows and Converse
  // accepts, and it decides ties in FindModel. A name need not be unique, as qwenlocal stands here
  // twice with different context sizes and ratings, so a name alone does not identify a row.
  static const TRow rows[] = {
      {u"qwen/qwen3-30b-a3b-thinking-2507", 128000, 1, 70, 1.0f, 0.1f},
      {u"deepseek-r1-distill-llama-8b", 128000, 1, 8, 1.0f, 0.1f},
      {u"qwen/qwen-2.5-7b-instruct", 128000, 1, 7, 1.0f, 0.1f},
      {u"qwenlocal", 128000, 0, 70, 0.3f, 0.1f},
      {u"meta-llama-3.1-8b-instruct", 128000, 0, 8, 1.0f, 0.1f},
      {u"openai/gpt-oss-20b", 128000, 1, 20, 1.0f, 0.1f},
      {u"huihui-qwen3.8-27b-abliterated", 128000, 0, 69, 0.3f, 0.1f},
      {u"mistralai/mistral-nemo-instruct-2407", 128000, 0, 12, 0.3f, 0.1f},
      {u"baidu/ernie-4.5-21b-a3b", 128000, 0, 21, 0.3f, 0.1f},
      {u"llama-3.2-1b-instruct", 128000, 0, 1, 0.3f, 0.1f},
      {u"tolvar-1.0-35b-mtp", 8192, 1, 350, 1.0f, 0.1f},
      {u"tolvar-1.0-9b-mtp", 8192, 1, 90, 1.0f, 0.1f},
      {u"auto", 8192, 1, 0, 1.0f, 0.1f},
      {u"qwenlocal", 8192, 1, 400, 1.0f, 0.1f},
      {u"bestlocal", 8192, 1, 500, 1.0f, 0.1f},
  };
  // Host and options are read once and shared by all rows, so a later change of the gateway
  // address does not reach the table until it is built again.
  const UnicodeString host = GatewayLMURL();
  const TGPTOptions options = GPTOptions({gptMaxTokens, gptTemperature, gptTopp});
  std::vector<TModelHost> table;
  for (const auto& r : rows) {
    // A request carries the name as it stands, so it must need no JSON escaping.
    for (char16_t c : UnicodeStringView(r.Name))
      if (c < 0x20 || c >= 0x7F || c == u'"' || c == u'\\')
        throw ECritical(u"model name needs JSON escaping: " + UnicodeString(r.Name));
    table.push_back(
        TModelHost::Nu(r.Name, r.Context, {host}, options, r.Rating, r.Intelligence, r.Temperature, r.TopP));
  }
  Table = std::move(table);
}

// Picks the row with the smallest sum of the two differences. For rating 0 and intelligence 69, a
// row with 1 and 70 scores 2, one with 0 and 70 scores 1, and an exact match scores 0. On a tie
// the earlier row stays, because only a smaller sum replaces it.
TModelHost TGPTProviders::FindModel(Single rating, Single intelligence) const {
  Single best = 9999999;
  const TModelHost* found = nullptr;
  for (const auto& row : Table) {
    const Single d = std::fabs(row.Intelligence - intelligence) + std::fabs(row.Rating - rating);
    // The first row is taken whatever its distance, so the starting value of best is no upper
    // limit.
    if (!found || d < best) {
      best = d;
      found = &row;
    }
  }
  if (!found) throw ECritical(u"the model table is empty");
  return *found;
}

// The numbers start at 0 and are plain table indexes, so a number typed from this list is valid
// only while the table stays unchanged.
UnicodeString TGPTProviders::ModelListPrompt() const {
  UnicodeString s;
  for (size_t i = 0; i < Table.size(); ++i)
    s += u"`ce`" + IntToStr(static_cast<Int64>(i)) + u"`cf`) intelligence: " +
         FloatToStr(Table[i].Intelligence) + u" " + Table[i].Name + u"@...\n";
  return s;
}

TModelHost TGPTProviders::PickBestHostOfModel(const UnicodeString&) {
  throw ECritical(u"unimplemented");
}

void TGPTProviders::RefreshModels() {
  throw ECritical(u"unimplemented");
}

void TGPTProviders::SwitchModelAtHost(TModelHost&, const UnicodeString&) {
  throw ECritical(u"unimplemented");
}

namespace {
void StartChatGPT() {
  GPTP = New<TGPTProviders>();
}
void StopChatGPT() {
  // GPTP is still null if the start raised or never ran, hence the test. It is cleared after the
  // free so that no stale pointer remains.
  if (GPTP) GPTP->Free();
  GPTP = nullptr;
  SetVantorelKey(u"");
}
}  // namespace

void RegisterUnit_chatGPT() {
  Init().RegisterProcs(u"chatGPT", &StartChatGPT, &StopChatGPT, u"managedthread");
}

}  // namespace zp
