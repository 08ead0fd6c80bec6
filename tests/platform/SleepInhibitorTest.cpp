// The sleep inhibitor against logind as python-dbusmock plays it, on a private system bus.
#include "platform/SleepInhibitor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace zentrova::platform {
namespace {

namespace fs = std::filesystem;

using Inhibitor = std::tuple<std::string, std::string, std::string, std::string>;

// Starts a program with one extra environment variable; killed and reaped on destruction.
class Child {
 public:
  Child(std::vector<std::string> argv, const std::string& env) {
    // A failed fork leaves -1 in `pid_`, which the destructor skips. The constructor reports
    // nothing itself, so callers learn of a helper that did not start only when their wait for it
    // times out.
    pid_ = fork();
    if (pid_ == 0) {
      putenv(const_cast<char*>(env.c_str()));
      // The pointers refer to the strings in the child's own copy of `argv`, which stays alive
      // until execv replaces the process. execv needs the closing null to find the end of the
      // list.
      std::vector<char*> args;
      for (std::string& arg : argv) args.push_back(arg.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      // Reached only when execv fails. _exit keeps the forked copy of the test program from
      // running the parent's exit handlers or flushing its buffered output a second time.
      _exit(127);
    }
  }
  ~Child() {
    // The guard matters: kill() with -1 would signal every process this user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Blocks until the process has ended, so no zombie is left and the next step of a teardown
      // finds it gone.
      waitpid(pid_, nullptr, 0);
    }
  }
  // A copy would signal and wait for the same pid a second time, when that number may already
  // belong to another process.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

 private:
  pid_t pid_ = -1;
};

// Polls `ready` in real time: these are helper processes starting, not the updater's waits.
template <typename F>
bool Eventually(F ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The deadline is looked at only after a failed poll, so `ready` runs at least once.
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// One bus and one mock logind serve the whole suite, hence the static members. They are pointers
// so that teardown can end the processes in a chosen order, and a setup that stops halfway leaves
// the rest null, which teardown accepts.
class SleepInhibitorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "zova-bus-XXXXXX").string();
    // mkdtemp writes the generated name over the X's in place, so `pattern` holds the real path
    // from here on.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = new std::string(pattern);
    address_ = new std::string("unix:path=" + *dir_ + "/system_bus_socket");
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // daemon reads the file.
    std::ofstream(*dir_ + "/bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>system</type><listen>"
        << *address_
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
    const std::string env = "DBUS_SYSTEM_BUS_ADDRESS=" + *address_;
    bus_ = new Child({"/usr/bin/dbus-daemon", "--nofork", "--config-file=" + *dir_ + "/bus.conf"},
                     env);
    ASSERT_TRUE(Eventually([] { return fs::exists(*dir_ + "/system_bus_socket"); }))
        << "dbus-daemon did not start";
    // The helpers got the address through their own environment. This sets it for the test
    // process, where sd_bus_open_system reads it, and so has to come before the first LogindOnBus
    // poll.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address_->c_str(), 1);
    // The Debian package's module, run by the system's Python.
    logind_ =
        new Child({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind"}, env);
    ASSERT_TRUE(Eventually([] { return LogindOnBus(); }))
        << "python3-dbusmock's logind did not appear on the private bus";
  }
  static void TearDownTestSuite() {
    // Reverse order of starting: the mock goes while its bus is still there.
    delete logind_;
    delete bus_;
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (dir_) fs::remove_all(*dir_);
    delete dir_;
    delete address_;
  }

  // Asks the bus daemon, not logind, so it gets an answer before logind exists. If the call fails,
  // `has` stays 0 and Eventually polls again on a new connection.
  static bool LogindOnBus() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) return false;
    sd_bus_message* reply = nullptr;
    int has = 0;
    const int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                                     "org.freedesktop.login1");
    if (r >= 0) sd_bus_message_read(reply, "b", &has);
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    return has != 0;
  }

  // logind's list of inhibitors: what, who, why, mode.
  static std::vector<Inhibitor> Inhibitors() {
    // Stays empty when the bus cannot be opened or the call fails.
    std::vector<Inhibitor> list;
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) return list;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", "ListInhibitors", nullptr, &reply,
                           "") >= 0 &&
        sd_bus_message_enter_container(reply, 'a', "(ssssuu)") > 0) {
      const char *what, *who, *why, *mode;
      std::uint32_t uid, pid;
      // Returns 0 at the end of the array, which ends the loop. The strings point into `reply`, so
      // they are copied into the tuple before the message is released; uid and pid are read only
      // because the signature holds them.
      while (sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0) {
        list.emplace_back(what, who, why, mode);
      }
    }
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    return list;
  }

  static std::string* dir_;
  static std::string* address_;
  static Child* bus_;
  static Child* logind_;
};

std::string* SleepInhibitorTest::dir_ = nullptr;
std::string* SleepInhibitorTest::address_ = nullptr;
Child* SleepInhibitorTest::bus_ = nullptr;
Child* SleepInhibitorTest::logind_ = nullptr;

TEST_F(SleepInhibitorTest, HoldsABlockLockOnSleepAndShutdownUntilDestroyed) {
  std::string error;
  auto inhibitor =
      SleepInhibitor::Acquire("zova-fwupdate", "Updating the camera's firmware", error);
  ASSERT_NE(inhibitor, nullptr) << error;
  // Compares the whole list, so a second lock fails the test too. One entry covers both
  // operations, joined by a colon.
  EXPECT_EQ(Inhibitors(), (std::vector<Inhibitor>{{"sleep:shutdown", "zova-fwupdate",
                                                   "Updating the camera's firmware", "block"}}));
  inhibitor.reset();
  // The list belongs to another process, which may notice the release a moment later, so it is
  // polled rather than read once.
  EXPECT_TRUE(Eventually([] { return Inhibitors().empty(); })) << "the lock outlived its holder";
}

TEST_F(SleepInhibitorTest, UnreachableLogindIsAReasonNotALock) {
  std::string error;
  // A bus with nobody answering for logind.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zova-bus", 1);
  // These checks are EXPECT, not ASSERT, so a failure still reaches the line that restores the
  // address for the other tests of the suite.
  EXPECT_EQ(SleepInhibitor::Acquire("zova-fwupdate", "why", error), nullptr);
  // The end of the text is the system's wording for ENOENT: the socket's path does not exist.
  EXPECT_EQ(error, "the system bus cannot be reached: No such file or directory");
  setenv("DBUS_SYSTEM_BUS_ADDRESS", address_->c_str(), 1);
}

}  // namespace
}  // namespace zentrova::platform
