// The errno of a failed call on the camera, read by where it came from: opening or reading one
// of its files, or uvcvideo's control query on the open node.
#include "platform/linux/ErrnoResult.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/UsbHost.h"

namespace zentrova::platform::linuxhost {
namespace {

TEST(ErrnoResultTest, EachErrnoReadsByWhereItCameFrom) {
  struct Row {
    int error;
    const char* name;
    std::uint32_t file;
    std::uint32_t control;
  };
  const Row rows[] = {
      {0, "0", usbresult::kSuccess, usbresult::kSuccess},
      // Refusals: uvcvideo's errnos for the camera's request error codes, both generations.
      {EPIPE, "EPIPE", usbresult::kError, usbresult::kPipeStalled},
      {EBUSY, "EBUSY", usbresult::kNotResponding, usbresult::kPipeStalled},
      {EILSEQ, "EILSEQ", usbresult::kError, usbresult::kPipeStalled},
      {EACCES, "EACCES", usbresult::kNotPermitted, usbresult::kPipeStalled},
      {EREMOTE, "EREMOTE", usbresult::kError, usbresult::kPipeStalled},
      {ERANGE, "ERANGE", usbresult::kError, usbresult::kPipeStalled},
      {EIO, "EIO", usbresult::kError, usbresult::kPipeStalled},
      {EPROTO, "EPROTO", usbresult::kError, usbresult::kPipeStalled},
      {ENOENT, "ENOENT", usbresult::kNotFound, usbresult::kPipeStalled},
      {EBADRQC, "EBADRQC", usbresult::kError, usbresult::kPipeStalled},
      // Arguments the driver refuses.
      {EINVAL, "EINVAL", usbresult::kBadArgument, usbresult::kBadArgument},
      {ENOBUFS, "ENOBUFS", usbresult::kError, usbresult::kBadArgument},
      {EFAULT, "EFAULT", usbresult::kBadArgument, usbresult::kBadArgument},
      // The camera is gone.
      {ENODEV, "ENODEV", usbresult::kNoDevice, usbresult::kNoDevice},
      {ENXIO, "ENXIO", usbresult::kNoDevice, usbresult::kNoDevice},
      {ESHUTDOWN, "ESHUTDOWN", usbresult::kNoDevice, usbresult::kNoDevice},
      {EOVERFLOW, "EOVERFLOW", usbresult::kError, usbresult::kError},
      {ETIMEDOUT, "ETIMEDOUT", usbresult::kTimeout, usbresult::kTimeout},
      {EPERM, "EPERM", usbresult::kNotPermitted, usbresult::kNotPermitted},
      {ENOTTY, "ENOTTY", usbresult::kError, usbresult::kUnsupported},
      // Anything else.
      {EOPNOTSUPP, "EOPNOTSUPP", usbresult::kError, usbresult::kUnsupported},
      {EMFILE, "EMFILE", usbresult::kError, usbresult::kUnsupported},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(UsbResultFromFileErrno(row.error), row.file) << row.name << " from a file";
    EXPECT_EQ(UsbResultFromControlErrno(row.error), row.control) << row.name << " from a query";
  }
}

}  // namespace
}  // namespace zentrova::platform::linuxhost
