#include "core/StringVersionComparator.h"

#include <gtest/gtest.h>

#include <string>

namespace zentrova::fwupdate {
namespace {

struct ComparisonCase {
  // The cases use string literals, which outlive the test run, so copying the struct with its bare
  // pointers is fine.
  const char* current;
  const char* target;
  // Describes the target as seen from the current version, so swapping the two strings turns Newer
  // into Older: 1.2.3 against 1.2.4 is Newer.
  VersionRelation expected;
};

// GoogleTest finds this overload through the argument's namespace and uses it in failure messages;
// otherwise it would fall back to a generic print of the struct.
void PrintTo(const ComparisonCase& c, std::ostream* os) {
  *os << '"' << c.current << "\" against \"" << c.target << '"';
}

class StringVersionComparatorTest : public ::testing::TestWithParam<ComparisonCase> {};

TEST_P(StringVersionComparatorTest, GivesTheVerdictOfTheTargetAgainstTheCurrentVersion) {
  const ComparisonCase& c = GetParam();
  EXPECT_EQ(StringVersionComparator<char>{}(c.current, c.target), c.expected);
}

TEST_P(StringVersionComparatorTest, WideStringsGiveTheSameVerdict) {
  const ComparisonCase& c = GetParam();
  const std::string current(c.current);
  const std::string target(c.target);
  // Widening character by character is enough because the cases are plain ASCII.
  EXPECT_EQ(StringVersionComparator<wchar_t>{}(std::wstring(current.begin(), current.end()),
                                               std::wstring(target.begin(), target.end())),
            c.expected);
}

// In 1.10.3 against 1.9.3 the second components differ in length, so they compare as numbers, 10
// over 9; plain text order would put "10" first.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, StringVersionComparatorTest,
    ::testing::Values(ComparisonCase{"1.2.3", "1.2.4", VersionRelation::Newer},
                      ComparisonCase{"1.10.3", "1.9.3", VersionRelation::Older},
                      ComparisonCase{"10.12.2", "10.10.2", VersionRelation::Older},
                      ComparisonCase{"2.0", "2.0", VersionRelation::Same},
                      ComparisonCase{"1.2.4", "1.2.3", VersionRelation::Older},
                      ComparisonCase{"1.9.3", "1.10.3", VersionRelation::Newer}));

// Two equal strings do not save the day here: "(unknown)" against itself, or empty against empty,
// is Undetermined and not Same.
INSTANTIATE_TEST_SUITE_P(
    UnknownOrEmpty, StringVersionComparatorTest,
    ::testing::Values(ComparisonCase{"(unknown)", "1.0", VersionRelation::Undetermined},
                      ComparisonCase{"(unknown)", "(unknown)", VersionRelation::Undetermined},
                      ComparisonCase{"", "1.0", VersionRelation::Undetermined},
                      ComparisonCase{"1.0", "", VersionRelation::Undetermined},
                      ComparisonCase{"", "", VersionRelation::Undetermined}));

// In "010" against "9" the lengths differ, so the values 10 and 9 are compared and the target is
// Older; "1.010" and "1.10" both come to 10 and are the Same.
INSTANTIATE_TEST_SUITE_P(
    ComponentRules, StringVersionComparatorTest,
    ::testing::Values(
        // Equal lengths compare as bytes, so a leading zero does not make a number smaller.
        ComparisonCase{"09", "10", VersionRelation::Newer},
        ComparisonCase{"1.09", "1.10", VersionRelation::Newer},
        ComparisonCase{"1.a", "1.b", VersionRelation::Newer},
        // Different lengths compare as numbers.
        ComparisonCase{"9", "10", VersionRelation::Newer},
        ComparisonCase{"010", "9", VersionRelation::Older},
        ComparisonCase{"1.010", "1.10", VersionRelation::Same},
        // A remainder without "." is not advanced, so the last component meets the other side's
        // next.
        ComparisonCase{"5", "5.1", VersionRelation::Older},
        ComparisonCase{"5.1", "5", VersionRelation::Newer},
        ComparisonCase{"5", "5", VersionRelation::Same},
        // After a difference, the whole remainders decide.
        ComparisonCase{"10.1", "9.12", VersionRelation::Newer},
        ComparisonCase{"1.2.3.4", "1.2.3.5", VersionRelation::Newer},
        ComparisonCase{"1.2.3.4", "1.2.3.4", VersionRelation::Same},
        ComparisonCase{"1.2", "1.2.0", VersionRelation::Same},
        // Empty components on both sides are equal.
        ComparisonCase{"1..2", "1..3", VersionRelation::Newer},
        ComparisonCase{"1..2", "1..2", VersionRelation::Same}));

// A component that must be compared as a number but does not start with one gives no verdict
// instead of an exception.
INSTANTIATE_TEST_SUITE_P(
    NoNumberWhereOneIsNeeded, StringVersionComparatorTest,
    ::testing::Values(ComparisonCase{"1..2", "1.10.2", VersionRelation::Undetermined},
                      ComparisonCase{"1.0", "(unknown)", VersionRelation::Undetermined},
                      ComparisonCase{"1.x", "1.10", VersionRelation::Undetermined},
                      ComparisonCase{"1.0", "1.", VersionRelation::Undetermined},
                      ComparisonCase{"1.1e99", "1.5", VersionRelation::Undetermined}));

// The wrapper compiles just as long as the call operator accepts two const std::string references
// and its result converts to VersionRelation.
TEST(StringVersionComparatorUse, WorksAsTheTaskComparatorType) {
  const std::function<VersionRelation(const std::string&, const std::string&)> compare =
      StringVersionComparator<char>{};
  EXPECT_EQ(compare("2.0.14", "2.0.15"), VersionRelation::Newer);
}

}  // namespace
}  // namespace zentrova::fwupdate
