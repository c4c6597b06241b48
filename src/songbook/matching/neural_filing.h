// The neural filing of raw book files (TzpVospaBase::ProcessRawFilesNeural): the pieces other code and
// the tests name, and the installer of the search updater's ingest step.
#pragma once

#include "foundation/base/types.h"

namespace zp {

class TKSearchUpdater;

// The text the filing asks the language model about a file the network is unsure of: the artist filing
// rules, the file's supervisor notes (when it has any), the file name and the network's closest match.
UnicodeString NeuralFilingQuestion(const UnicodeString& notes, const UnicodeString& fileName,
                                   const UnicodeString& closest);
// The model's reply without blanks around it and without a "```json" fence: the first 7 and the last 3
// characters of a fenced reply are cut, never more than the reply holds.
UnicodeString NeuralFilingReplyText(const UnicodeString& reply);
// Sets the updater's ingest step ProcessRawFilesNeural (the process's updater when none is given) to the
// neural filing of the updater's model.
void InstallNeuralFilingHook(TKSearchUpdater* updater = nullptr);

}  // namespace zp
