#include <gtest/gtest.h>

#include "analytic/AwsManager.h"
#include "analytic/Base64.h"
#include "analytic/ObjectKeyPath.h"

namespace zentrova::analytic {
namespace {

TEST(Base64Encode, Rfc4648VectorsAndRawBytes) {
  const std::pair<std::string, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
      {"Gr\xc3\xbc\xc3\x9f"
       "e, 1",
       "R3LDvMOfZSwgMQ=="},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(Base64Encode(bytes), text) << bytes;
}

TEST(ObjectKeyPath, EncodesEachSegmentAndKeepsTheSlashes) {
  const std::pair<const char*, const char*> cases[] = {
      {"CORSO CAMERA/Success/2024/05/17/14/N/MAC_N_v1.2_Success_Zova Update_20240517at140501.log",
       "/CORSO%20CAMERA/Success/2024/05/17/14/N/"
       "MAC_N_v1.2_Success_Zova%20Update_20240517at140501.log"},
      {"a//b", "/a//b"},
      {"keep-._~AZaz09", "/keep-._~AZaz09"},
      {"x+y=z&q?#%", "/x%2By%3Dz%26q%3F%23%25"},
      {"Gr\xc3\xbc\xc3\x9f"
       "e",
       "/Gr%C3%BC%C3%9Fe"},
      {"v1,2", "/v1%2C2"},
  };
  for (const auto& [key, path] : cases) EXPECT_EQ(ObjectKeyPath(key), path) << key;
}

TEST(JoinRecord, CommaBlankBetweenFieldsAndNothingElse) {
  EXPECT_EQ(AwsManager::JoinRecord({}), "");
  EXPECT_EQ(AwsManager::JoinRecord({"a"}), "a");
  EXPECT_EQ(AwsManager::JoinRecord({"a", "b", "c"}), "a, b, c");
  EXPECT_EQ(AwsManager::JoinRecord({"", ""}), ", ");
  // No escaping: a field with ", " in it is passed on as it is.
  EXPECT_EQ(AwsManager::JoinRecord({"1, 2", "x\"y"}), "1, 2, x\"y");
}

}  // namespace
}  // namespace zentrova::analytic
