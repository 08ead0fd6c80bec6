/*
 * Checks the sentence shown for each version verdict and the behaviour of the nullable type,
 * including the exact exception texts when a value is invalid or absent.
 */
#include "core/TaskModel.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/Nullable.h"

namespace zentrova::fwupdate {
namespace {

TEST(VersionRelationText, NamesEveryVerdict) {
  EXPECT_EQ(VersionRelationText(VersionRelation::Undetermined), "Source or target version unknown");
  EXPECT_EQ(VersionRelationText(VersionRelation::Newer), "Target version newer than current");
  EXPECT_EQ(VersionRelationText(VersionRelation::Same), "Target version same as current");
  EXPECT_EQ(VersionRelationText(VersionRelation::Older), "Target version older than current");
}

TEST(VersionRelationText, RejectsValuesOutsideTheEnumeration) {
  // The cast can produce values that no enumerator names, so the function has to reject them at
  // run time.
  for (int value : {-1, 4, 100}) {
    try {
      VersionRelationText(static_cast<VersionRelation>(value));
      // Without this line a call that throws nothing would let the test pass.
      ADD_FAILURE() << "no exception for " << value;
    } catch (const std::logic_error& error) {
      EXPECT_STREQ(error.what(), "Unknown enum value");
    }
  }
}

TEST(Nullable, ReadingAnEmptyValueThrowsWithTheFixedText) {
  util::nullable<bool> result;
  EXPECT_TRUE(result.isNull);
  try {
    (void)result.get();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Attempt to get() from empty nullable");
  }
  // A stored false still counts as a value, so isNull must not depend on the content.
  result = false;
  EXPECT_FALSE(result.isNull);
  EXPECT_FALSE(result.get());
  result.reset();
  EXPECT_TRUE(result.isNull);
}

}  // namespace
}  // namespace zentrova::fwupdate
