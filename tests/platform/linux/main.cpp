// Runs the tests inside umockdev's preload: libudev and ioctl() must see the testbed, and the
// testbed's own uevents need the preload in this very process. Started without it, the binary
// starts itself again under umockdev-wrapper.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool UnderPreload() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (!UnderPreload()) {
    if (std::getenv("ZOVA_UMOCKDEV_RESTARTED") != nullptr) {
      std::fprintf(stderr, "umockdev-wrapper did not preload libumockdev-preload.so.0\n");
      return 1;
    }
    ::setenv("ZOVA_UMOCKDEV_RESTARTED", "1", 1);
    std::vector<char*> args;
    args.push_back(const_cast<char*>("umockdev-wrapper"));
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    std::perror("umockdev-wrapper");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
