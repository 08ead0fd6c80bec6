#pragma once
// The camera chip's download channel: a start command, 32-byte chunks, a finalize command and the
// status byte that answers each step, with the faults a scenario puts on them. A finished
// download is staged; it runs after the next boot.
#include <cstdint>
#include <optional>

#include "platform/virtual/CameraState.h"
#include "platform/virtual/DownloadDigest.h"

namespace zentrova::platform::virtualbus {

// Download status bytes of AITXU_GET_MMP_RESULT.
namespace mmpstatus {
constexpr std::uint8_t kOk = 0x00;      // start accepted / finalize done
constexpr std::uint8_t kBusy = 0x01;    // start rejected / still finalizing
constexpr std::uint8_t kFailed = 0x82;  // finalize failed
}  // namespace mmpstatus

class DownloadChannel {
 public:
  // Reads the faults of `state` and records its lastDownload; the channel must not outlive it.
  explicit DownloadChannel(CameraState& state) : state_(state) {}
  DownloadChannel(const DownloadChannel&) = delete;
  DownloadChannel& operator=(const DownloadChannel&) = delete;

  // One AITXU_SET_MMP command (8 bytes); false when it is none of start and finalize for video
  // or BLE. A rejected start is taken too: the status byte tells.
  bool Command(const std::uint8_t* command);
  // One AITXU_SET_FW_DATA chunk of `size` bytes; false unless a download is under way.
  bool Receive(const std::uint8_t* chunk, std::size_t size);
  // The AITXU_GET_MMP_RESULT byte; reading it moves a finalization on. Nothing when the read
  // fails (a status read fault).
  std::optional<std::uint8_t> ReadStatus();
  // A boot: the firmware staged by a finished download becomes the installed one, and a
  // download under way is gone.
  void Boot();
  // Forgets what a finished download staged: the next boot runs the installed firmware.
  void DiscardStaged();

  std::uint64_t Chunks() const { return chunks_; }
  std::uint64_t ChunksSinceBoot() const { return chunksSinceBoot_; }
  std::uint64_t StatusReads() const { return statusReads_; }

 private:
  enum class Phase { Idle, Receiving, Finalizing, Done, Failed };

  void Finalize(Channel finalized);
  // What runs after the reboot: the version the received image carries, 0 without one.
  void Stage();

  CameraState& state_;
  Phase phase_ = Phase::Idle;
  Channel channel_ = Channel::Video;
  DownloadDigest received_;               // the download, digested as it arrives
  std::uint8_t status_ = mmpstatus::kOk;  // of the last command
  int busyLeft_ = 0;
  int statusFailuresLeft_ = 0;
  FinalizeResult outcome_ = FinalizeResult::Done;
  std::optional<VideoVersion> stagedVideo_;
  std::optional<BleVersion> stagedBle_;
  std::uint64_t chunks_ = 0;
  std::uint64_t chunksSinceBoot_ = 0;
  std::uint64_t statusReads_ = 0;
};

}  // namespace zentrova::platform::virtualbus
