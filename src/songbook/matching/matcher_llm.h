// The texts of the matcher's language-model fall-back (TzpVospaBase::ResolveThroughLLM and the two
// narrowing operations) and its small helpers.
#pragma once

#include <vector>

#include "foundation/base/types.h"

namespace zp {

struct TQuickMatch;

// The system prompt of the matcher's questions (it begins with an apostrophe).
extern const UnicodeString MatcherTerminalPrompt;

// The text with every "_" replaced by a blank.
UnicodeString UnderscoreToSpace(const UnicodeString& text);
// One line per candidate, song id "," master name, joined with line feeds.
UnicodeString CandidateListText(const std::vector<TQuickMatch>& matches);
// The question that asks for one song id, and the one that asks for every id that might match.
UnicodeString PickQuestion(const std::vector<TQuickMatch>& matches, const UnicodeString& fileName);
UnicodeString NarrowQuestion(const std::vector<TQuickMatch>& matches, const UnicodeString& fileName);

}  // namespace zp
