// zova-usbredir-camera: serves one camera of a scenario file over the usbredir protocol on a
// Unix socket, so that a virtual machine (QEMU's usb-redir device) sees it as a USB camera.
//
//   zova-usbredir-camera --scenario FILE --socket PATH [--camera ID] [--reboot-ms N] [--verbose]
//
// Serves one connection and exits when the peer closes it (or on SIGTERM/SIGINT). The camera's
// flash (installed firmware, EEPROM, last download) is written back to FILE after each reboot.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "tools/usbredir/ScenarioCamera.h"
#include "tools/usbredir/UsbRedirCamera.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop = true; }

struct Arguments {
  std::string scenario;
  std::string socket;
  std::string camera;
  int rebootMs = 1000;
  bool verbose = false;
};

void Usage() {
  std::cerr << "usage: zova-usbredir-camera --scenario FILE --socket PATH [--camera ID]"
               " [--reboot-ms N] [--verbose]\n";
}

bool ParseArguments(int argc, char** argv, Arguments& args) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string number;
    if (arg == "--scenario") {
      if (!value(args.scenario)) return false;
    } else if (arg == "--socket") {
      if (!value(args.socket)) return false;
    } else if (arg == "--camera") {
      if (!value(args.camera)) return false;
    } else if (arg == "--reboot-ms") {
      if (!value(number)) return false;
      char* end = nullptr;
      long ms = std::strtol(number.c_str(), &end, 10);
      if (*end != '\0' || ms < 0 || ms > 600000) return false;
      args.rebootMs = static_cast<int>(ms);
    } else if (arg == "--verbose") {
      args.verbose = true;
    } else {
      return false;
    }
  }
  return !args.scenario.empty() && !args.socket.empty();
}

// A closed-on-scope file descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Listens on `path`. The socket is bound under a temporary name and renamed into place once
// it listens, so a client that finds the path can always connect.
int Listen(const std::string& path, std::string& error) {
  const std::string temporary = path + ".tmp" + std::to_string(getpid());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (temporary.size() >= sizeof(address.sun_path)) {
    error = "socket path too long: " + path;
    return -1;
  }
  std::memcpy(address.sun_path, temporary.c_str(), temporary.size() + 1);
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  unlink(temporary.c_str());
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(fd.get(), 1) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot listen on " + path + ": " + std::strerror(errno);
    unlink(temporary.c_str());
    return -1;
  }
  return fd.release();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zentrova::tools::usbredir;
  Arguments args;
  if (!ParseArguments(argc, argv, args)) {
    Usage();
    return 2;
  }
  auto log = [](const std::string& line) {
    std::cerr << "zova-usbredir-camera: " << line << std::endl;
  };

  std::string error;
  auto camera = ScenarioCamera::Load(args.scenario, args.camera, error);
  if (!camera) {
    std::cerr << "zova-usbredir-camera: " << error << std::endl;
    return 1;
  }

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  Fd listener(Listen(args.socket, error));
  if (listener.get() < 0) {
    log(error);
    return 1;
  }
  log("serving camera '" + camera->Id() + "' of " + args.scenario + " on " + args.socket);

  int client = -1;
  while (!g_stop) {
    pollfd p{listener.get(), POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      client = accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) break;
    }
  }
  unlink(args.socket.c_str());
  if (client < 0) return g_stop ? 0 : 1;
  log("peer connected");

  UsbRedirCameraOptions options;
  options.rebootTime = std::chrono::milliseconds(args.rebootMs);
  options.log = log;
  options.verbose = args.verbose;
  bool saved = true;
  options.saveFlash = [&] {
    std::string saveError;
    if (!camera->Save(saveError)) {
      log(saveError);
      saved = false;
    }
  };
  UsbRedirCamera front(camera->Camera(), client, std::move(options));
  bool ok = front.Serve(g_stop);
  UsbRedirCameraStats stats = front.Stats();
  log(std::string(ok ? "session ended" : "session failed") + ": " +
      std::to_string(stats.controlRequests) + " control requests, " +
      std::to_string(stats.refused) + " refused packets, " + std::to_string(stats.connects) +
      " connects, " + std::to_string(stats.disconnects) + " disconnects");
  return ok && saved ? 0 : 1;
}
