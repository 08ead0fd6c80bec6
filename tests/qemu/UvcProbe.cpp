// zova-uvc-probe: asks the uvcvideo driver about extension-unit controls of a camera, the way
// any program may, and prints what the driver answers:
//
//   zova-uvc-probe DEVICE REQUEST...
//   UNIT:SELECTOR          control UNIT:SELECTOR info=0x03 len=4 cur=02 02 64 00
//   set:UNIT:SELECTOR=HEX  set UNIT:SELECTOR=HEX ok          (SET_CUR with those bytes)
//   min:UNIT:SELECTOR      min UNIT:SELECTOR 02 02 64 00     (GET_MIN, GET_LEN bytes)
//
// A query the driver refuses prints its errno name instead of the value (info=ENOENT, or
// "set 6:17=02000000 EINVAL"). GET_CUR is only asked when GET_INFO says the control can be read.
#include <fcntl.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string ErrnoName(int error) {
  const char* name = strerrorname_np(error);
  return name != nullptr ? name : "errno" + std::to_string(error);
}

int Query(int fd, std::uint8_t unit, std::uint8_t selector, std::uint8_t query,
          std::vector<std::uint8_t>& data) {
  uvc_xu_control_query q{};
  q.unit = unit;
  q.selector = selector;
  q.query = query;
  q.size = static_cast<std::uint16_t>(data.size());
  q.data = data.data();
  return ioctl(fd, UVCIOC_CTRL_QUERY, &q) == 0 ? 0 : errno;
}

std::string HexBytes(const std::vector<std::uint8_t>& data) {
  std::string text;
  char byte[4];
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::snprintf(byte, sizeof(byte), i ? " %02x" : "%02x", data[i]);
    text += byte;
  }
  return text;
}

bool ParseControl(const char* text, std::uint8_t& unit, std::uint8_t& selector, int& used) {
  unsigned u = 0, s = 0;
  used = 0;
  if (std::sscanf(text, "%u:%u%n", &u, &s, &used) != 2 || u > 255 || s > 255) return false;
  unit = static_cast<std::uint8_t>(u);
  selector = static_cast<std::uint8_t>(s);
  return true;
}

bool ParseHex(const char* text, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  const std::size_t length = std::strlen(text);
  if (length == 0 || length % 2 != 0) return false;
  for (std::size_t i = 0; i < length; i += 2) {
    char pair[3] = {text[i], text[i + 1], 0};
    char* end = nullptr;
    const unsigned long value = std::strtoul(pair, &end, 16);
    if (*end != 0) return false;
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return true;
}

// "set:UNIT:SELECTOR=HEX": SET_CUR with the given bytes.
bool Set(int fd, const char* request) {
  std::uint8_t unit = 0, selector = 0;
  int used = 0;
  std::vector<std::uint8_t> bytes;
  if (!ParseControl(request, unit, selector, used) || request[used] != '=' ||
      !ParseHex(request + used + 1, bytes)) {
    return false;
  }
  const int error = Query(fd, unit, selector, UVC_SET_CUR, bytes);
  std::printf("set %s %s\n", request, error ? ErrnoName(error).c_str() : "ok");
  return true;
}

// "min:UNIT:SELECTOR": GET_MIN of the control's GET_LEN bytes.
bool Minimum(int fd, const char* request) {
  std::uint8_t unit = 0, selector = 0;
  int used = 0;
  if (!ParseControl(request, unit, selector, used) || request[used] != 0) return false;
  std::vector<std::uint8_t> length(2);
  int error = Query(fd, unit, selector, UVC_GET_LEN, length);
  std::vector<std::uint8_t> value(static_cast<std::size_t>(length[0] | length[1] << 8));
  if (!error) error = Query(fd, unit, selector, UVC_GET_MIN, value);
  std::printf("min %s %s\n", request, error ? ErrnoName(error).c_str() : HexBytes(value).c_str());
  return true;
}

// "UNIT:SELECTOR": the control's GET_INFO and GET_LEN, and GET_CUR when it can be read.
bool Describe(int fd, const char* request) {
  std::uint8_t u = 0, s = 0;
  int used = 0;
  if (!ParseControl(request, u, s, used) || request[used] != 0) return false;
  std::string line = "control " + std::to_string(u) + ":" + std::to_string(s);

  std::vector<std::uint8_t> info(1);
  int error = Query(fd, u, s, UVC_GET_INFO, info);
  char text[16];
  std::snprintf(text, sizeof(text), "0x%02x", info[0]);
  line += " info=" + (error ? ErrnoName(error) : std::string(text));

  std::vector<std::uint8_t> length(2);
  int lengthError = Query(fd, u, s, UVC_GET_LEN, length);
  const unsigned len = static_cast<unsigned>(length[0] | length[1] << 8);
  line += " len=" + (lengthError ? ErrnoName(lengthError) : std::to_string(len));

  if (!error && (info[0] & UVC_CONTROL_CAP_GET) && !lengthError) {
    std::vector<std::uint8_t> value(len);
    int curError = Query(fd, u, s, UVC_GET_CUR, value);
    line += " cur=" + (curError ? ErrnoName(curError) : HexBytes(value));
  }
  std::printf("%s\n", line.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zova-uvc-probe DEVICE REQUEST...\n");
    return 2;
  }
  int fd = open(argv[1], O_RDWR);
  if (fd < 0) {
    std::printf("open %s: %s\n", argv[1], ErrnoName(errno).c_str());
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    const char* request = argv[i];
    bool understood = false;
    if (std::strncmp(request, "set:", 4) == 0) {
      understood = Set(fd, request + 4);
    } else if (std::strncmp(request, "min:", 4) == 0) {
      understood = Minimum(fd, request + 4);
    } else {
      understood = Describe(fd, request);
    }
    if (!understood) {
      std::fprintf(stderr, "zova-uvc-probe: bad request '%s'\n", request);
      close(fd);
      return 2;
    }
  }
  close(fd);
  return 0;
}
