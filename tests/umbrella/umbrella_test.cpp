// orva.h brings in the whole public interface in one include, without clashes.
#include "orva.h"

#include <gtest/gtest.h>

TEST(Umbrella, EveryPublicHeaderTogether) {
  BitMap b{};
  EXPECT_EQ(InitBitMap(&b, 2, 2, 24), 0);
  EXPECT_EQ(AllocateBitMap(&b, MEM_ANY), SUCCESS);
  FreeBitMap(&b);
  EXPECT_STREQ(StatusName(ERR_QFACTOR), "ERR_QFACTOR");
}
