// zova-uvc-probe: asks the uvcvideo driver about extension-unit controls of a camera, the way
// any program may, and prints what the driver answers:
//
//   zova-uvc-probe DEVICE UNIT:SELECTOR...
//   control UNIT:SELECTOR info=0x03 len=4 cur=02 02 64 00
//
// A query the driver refuses prints its errno name instead of the value (info=ENOENT). GET_CUR is
// only asked when GET_INFO says the control can be read.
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
  switch (error) {
    case ENOENT: return "ENOENT";
    case EINVAL: return "EINVAL";
    case EPIPE: return "EPIPE";
    case EIO: return "EIO";
    case EACCES: return "EACCES";
    case EBADRQC: return "EBADRQC";
    case ENODEV: return "ENODEV";
    case ETIMEDOUT: return "ETIMEDOUT";
    case EPROTO: return "EPROTO";
    default: return "errno" + std::to_string(error);
  }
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zova-uvc-probe DEVICE UNIT:SELECTOR...\n");
    return 2;
  }
  int fd = open(argv[1], O_RDWR);
  if (fd < 0) {
    std::printf("open %s: %s\n", argv[1], ErrnoName(errno).c_str());
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    unsigned unit = 0, selector = 0;
    if (std::sscanf(argv[i], "%u:%u", &unit, &selector) != 2 || unit > 255 || selector > 255) {
      std::fprintf(stderr, "zova-uvc-probe: bad control '%s'\n", argv[i]);
      close(fd);
      return 2;
    }
    const auto u = static_cast<std::uint8_t>(unit);
    const auto s = static_cast<std::uint8_t>(selector);
    std::string line = "control " + std::to_string(unit) + ":" + std::to_string(selector);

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
  }
  close(fd);
  return 0;
}
