// The model table: the models the chat client can be given, each with its host, ratings and accepted
// request features, and the search for the model nearest to the ratings a caller wants.
#pragma once

#include "ai/clients/chat_client.h"
#include "foundation/objects/shared_object.h"

namespace zp {

class TGPTProviders : public TSharedObject {
  ZP_CLASS(TGPTProviders, TSharedObject)
 public:
  void Init() override;
  std::vector<TModelHost> Table;

  // The built-in rows, each reachable at the gateway's language-model URL. Raises ECritical when a name
  // would need escaping in a request's JSON text.
  void InitHardCoded();
  // A copy of the row with the least |intelligence difference| + |rating difference| (earlier rows win
  // ties). Raises ECritical on an empty table.
  TModelHost FindModel(Single rating, Single intelligence) const;
  // One line per row: "`ce`" + index + "`cf`) intelligence: " + intelligence + " " + name + "@...".
  UnicodeString ModelListPrompt() const;
  [[noreturn]] TModelHost PickBestHostOfModel(const UnicodeString& name);
  [[noreturn]] void RefreshModels();
  [[noreturn]] void SwitchModelAtHost(TModelHost& model, const UnicodeString& host);
};

// The process-wide table, alive between the start and the stop of the unit "chatGPT".
extern TGPTProviders* GPTP;
void RegisterUnit_chatGPT();

}  // namespace zp
