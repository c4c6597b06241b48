// The data layer's schema dictionary and the schema records as they travel are classes of their own,
// with their own members: one program includes and links both.
#include <gtest/gtest.h>

#include "data/db/database_dictionary.h"
#include "foundation/base/utf.h"
#include "net/rpc/rowset_helpers.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

TEST(SchemaRecords, BothKindsOfTableDefinitionInOneProgram) {
  // The dictionary's table drops the storage-engine prefix; the travelling record keeps both names.
  TOwned<TTableDefinition> table(New<TTableDefinition>());
  table->SetName(u"SE__song");
  table->AddField()->SetName(u"Title");
  TOwned<wire::TTableDefinition> record(New<wire::TTableDefinition>());
  record->SetName(u"SE__song");
  record->AddField(New<wire::TFieldDefinition>(record.get()));
  record->GetFields(0)->SetName(u"Title");
  EXPECT_EQ(U8(table->GetName()), "song");
  EXPECT_EQ(U8(record->GetName()), "SE__song");
  EXPECT_EQ(U8(record->GetShortName()), "song");
  EXPECT_EQ(U8(table->GetFields(0)->GetName()), U8(record->GetFields(0)->GetName()));
  EXPECT_FALSE(table->InheritsFrom(wire::TTableDefinition::StaticClass()));
}

}  // namespace
}  // namespace zp::test
