// Status names come from the same table as the constants.
#include "core/status.h"

#include <gtest/gtest.h>

#include <string>

// Looks up names and meanings by value, then pins two numbers so that a renumbered constant is
// noticed. Values without an entry give a null name. 0 is one of them, so SUCCESS is not 0.
TEST(Status, NamesAndMeanings) {
  struct Case {
    int16_t value;
    const char* name;
  } cases[] = {{SUCCESS, "SUCCESS"},
               {ERR_NO_MEMORY, "ERR_NO_MEMORY"},
               {ERR_QFACTOR, "ERR_QFACTOR"},
               {ERR_TRUNCATED, "ERR_TRUNCATED"},
               {-100, "ERR_UNRECOGNISED_FILE"}};
  for (const Case& c : cases) {
    ASSERT_NE(StatusName(c.value), nullptr) << c.value;
    EXPECT_EQ(std::string(StatusName(c.value)), c.name);
    EXPECT_NE(StatusMeaning(c.value), nullptr);
  }
  EXPECT_EQ(ERR_QFACTOR, -21);
  EXPECT_EQ(ERR_ABORTED, -29);
  EXPECT_EQ(StatusName(0), nullptr);
  EXPECT_EQ(StatusName(-18), nullptr);
}
