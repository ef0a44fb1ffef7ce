#include "app/RestructureNames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/EngineErrors.h"

namespace {

TEST(RestructureNames, OnlyParadoxAndDbaseExactlyAsSpelledPassTheTypeTest) {
  struct Case {
    std::string member;  // the 32 bytes of the cursor properties' type name
    bool accepted;
  };
  const Case cases[] = {
      {"DBASE", true},
      {"PARADOX", true},
      {"dBASE", false},
      {"Paradox", false},
      {"FOXPRO", false},
      {"DBASE7", false},
      {"DBASE ", false},
      {std::string("DBASE\0JUNK", 10), true},  // only the characters up to the first zero
      {"", false},
      {std::string(32, 'D'), false},  // no zero byte: all 32 characters
  };
  for (const Case& c : cases) {
    CursorProperties properties{};
    std::memcpy(properties.tableType, c.member.data(), c.member.size());
    const std::string_view typeName = TableTypeName(properties);
    EXPECT_EQ(IsParadoxOrDbase(typeName), c.accepted) << '"' << typeName << '"';
  }
  CursorProperties full{};
  std::memset(full.tableType, 'D', sizeof full.tableType);
  full.fieldCount = 0x4141;  // what follows the member is not part of the name
  EXPECT_EQ(TableTypeName(full), std::string(32, 'D'));
}

TEST(RestructureNames, ATableNameFitsWithItsZeroOrIsRefused) {
  const std::string longest(260, 't');
  EXPECT_NO_THROW(RefuseTableNameTooLong(longest));
  try {
    RefuseTableNameTooLong(longest + "t");
    ADD_FAILURE() << "a 261-character table name was let through";
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "Table name must be at most 260 characters");
  }

  TableRestructureDescriptor descriptor{};
  WriteTableNames(descriptor, longest, "PARADOX");
  EXPECT_EQ(std::string(descriptor.tableName), longest);  // ends at its zero, within the member
  EXPECT_STREQ(descriptor.tableType, "PARADOX");
  EXPECT_EQ(+descriptor.reserved1[0], 0);
}

}  // namespace
