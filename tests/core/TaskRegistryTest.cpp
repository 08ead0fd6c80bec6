// The task registry: tasks in the order they registered, found by id, their error codes; a
// second task with a known id or a code another task owns is refused whole.
#include "core/TaskRegistry.h"

#include <gtest/gtest.h>

namespace zentrova::fwupdate {
namespace {

TaskDescription Task(std::string id, std::vector<std::pair<int, std::string>> codes = {}) {
  TaskDescription task;
  task.id = std::move(id);
  task.errorCodes = std::move(codes);
  return task;
}

TEST(TaskRegistry, FindsTheTasksAndTheirCodesInRegistrationOrder) {
  TaskRegistry registry;
  ASSERT_TRUE(registry.Register(Task("b", {{300, "IDS_B"}})));
  ASSERT_TRUE(registry.Register(Task("a", {{301, "IDS_A1"}, {302, "IDS_A2"}})));
  ASSERT_EQ(registry.All().size(), 2u);
  EXPECT_EQ(registry.All()[0].id, "b");
  EXPECT_EQ(registry.All()[1].id, "a");
  ASSERT_NE(registry.Find("a"), nullptr);
  EXPECT_EQ(registry.Find("a")->errorCodes.size(), 2u);
  EXPECT_EQ(registry.Find("c"), nullptr);
  EXPECT_EQ(registry.ErrorCodeKey(302), "IDS_A2");
  EXPECT_EQ(registry.ErrorCodeKey(300), "IDS_B");
  EXPECT_EQ(registry.ErrorCodeKey(303), std::nullopt);
}

TEST(TaskRegistry, RefusesAKnownIdAnEmptyOneAndACodeAnotherTaskOwns) {
  TaskRegistry registry;
  ASSERT_TRUE(registry.Register(Task("a", {{301, "IDS_A"}})));
  const struct {
    const char* name;
    TaskDescription task;
  } refused[] = {
      {"known id", Task("a")},
      {"empty id", Task("")},
      {"owned code", Task("c", {{400, "IDS_C"}, {301, "IDS_C2"}})},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(registry.Register(c.task));
  }
  EXPECT_EQ(registry.All().size(), 1u);
  EXPECT_EQ(registry.ErrorCodeKey(400), std::nullopt);  // nothing of a refused task stays
  EXPECT_EQ(registry.ErrorCodeKey(301), "IDS_A");
}

}  // namespace
}  // namespace zentrova::fwupdate
