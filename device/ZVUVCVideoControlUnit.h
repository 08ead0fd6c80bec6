#pragma once
// The UVC control requests GET_CUR, SET_CUR and GET_LEN on a camera's units, addressed by
// control selector and unit id.
#include <cstdint>
#include <memory>

#include "device/ZVCUVCInterface.h"

namespace zentrova::uvc {

class ZVUVCVideoControlUnit {
 public:
  // Builds its own interface over the same device (none when `source` is unusable).
  explicit ZVUVCVideoControlUnit(const ZVCUVCInterface& source);
  ZVUVCVideoControlUnit(const ZVUVCVideoControlUnit&) = delete;
  ZVUVCVideoControlUnit& operator=(const ZVUVCVideoControlUnit&) = delete;

  // SET_CUR of `length` bytes. Unit -1 → 0xE00002C7; no data → 8.
  std::uint32_t Set_UVCX_Property(int selector, int length, void* data, int unit);
  // GET_CUR of *length bytes into `data`. Unit -1 → 0xE00002C7; no length or data → 8.
  std::uint32_t Get_UVCX_Property(int selector, std::uint32_t* length, void* data, int unit);
  // GET_LEN into *size. No size → 8; unit -1 → 17.
  std::uint32_t Get_UVCX_Property_Size(int selector, std::uint32_t* size, int unit);

  ZVCUVCInterface& Interface() { return *interface_; }
  const ZVCUVCInterface& Interface() const { return *interface_; }

 private:
  std::unique_ptr<ZVCUVCInterface> interface_;
};

}  // namespace zentrova::uvc
