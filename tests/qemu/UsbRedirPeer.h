#pragma once
// The usb-guest side of a usbredir connection, as QEMU's usb-redir device plays it: a second
// libusbredirparser that records what the camera front sends and sends requests to it.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <usbredirparser.h>

namespace zentrova::tests {

class UsbRedirPeer {
 public:
  struct Control {
    usb_redir_control_packet_header header{};
    std::vector<std::uint8_t> data;
  };

  explicit UsbRedirPeer(int fd) : fd_(fd) {
    parser_ = usbredirparser_create();
    parser_->priv = this;
    parser_->log_func = [](void*, int, const char*) {};
    parser_->read_func = [](void* priv, std::uint8_t* data, int count) {
      auto* self = static_cast<UsbRedirPeer*>(priv);
      ssize_t n = recv(self->fd_, data, static_cast<std::size_t>(count), MSG_DONTWAIT);
      if (n > 0) return static_cast<int>(n);
      if (n == 0) {
        self->closed_ = true;
        return -1;
      }
      return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
    };
    parser_->write_func = [](void* priv, std::uint8_t* data, int count) {
      auto* self = static_cast<UsbRedirPeer*>(priv);
      ssize_t n =
          send(self->fd_, data, static_cast<std::size_t>(count), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n >= 0) return static_cast<int>(n);
      return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
    };
    parser_->hello_func = [](void* priv, usb_redir_hello_header*) {
      static_cast<UsbRedirPeer*>(priv)->Note("hello");
    };
    parser_->device_connect_func = [](void* priv, usb_redir_device_connect_header* h) {
      auto* self = static_cast<UsbRedirPeer*>(priv);
      self->connects.push_back(*h);
      self->Note("connect");
    };
    parser_->device_disconnect_func = [](void* priv) {
      auto* self = static_cast<UsbRedirPeer*>(priv);
      ++self->disconnects;
      self->Note("disconnect");
    };
    parser_->interface_info_func = [](void* priv, usb_redir_interface_info_header* h) {
      auto* self = static_cast<UsbRedirPeer*>(priv);
      self->interfaceInfos.push_back(*h);
      self->Note("interface_info");
    };
    parser_->ep_info_func = [](void* priv, usb_redir_ep_info_header* h) {
      auto* self = static_cast<UsbRedirPeer*>(priv);
      self->epInfos.push_back(*h);
      self->Note("ep_info");
    };
    parser_->configuration_status_func = [](void* priv, std::uint64_t id,
                                            usb_redir_configuration_status_header* h) {
      auto* self = static_cast<UsbRedirPeer*>(priv);
      self->configurationStatus[id] = *h;
      self->Note("configuration_status");
    };
    parser_->alt_setting_status_func = [](void* priv, std::uint64_t id,
                                          usb_redir_alt_setting_status_header* h) {
      auto* self = static_cast<UsbRedirPeer*>(priv);
      self->altSettingStatus[id] = *h;
      self->Note("alt_setting_status");
    };
    parser_->control_packet_func = [](void* priv, std::uint64_t id,
                                      usb_redir_control_packet_header* h, std::uint8_t* data,
                                      int length) {
      auto* self = static_cast<UsbRedirPeer*>(priv);
      Control& control = self->controls[id];
      control.header = *h;
      control.data.assign(data, data + length);
      usbredirparser_free_packet_data(self->parser_, data);
      self->Note("control " + std::to_string(id));
    };
    parser_->bulk_packet_func = [](void* priv, std::uint64_t id, usb_redir_bulk_packet_header* h,
                                   std::uint8_t* data, int) {
      auto* self = static_cast<UsbRedirPeer*>(priv);
      self->bulkStatus[id] = h->status;
      usbredirparser_free_packet_data(self->parser_, data);
      self->Note("bulk " + std::to_string(id));
    };

    std::uint32_t caps[USB_REDIR_CAPS_SIZE] = {};
    usbredirparser_caps_set_cap(caps, usb_redir_cap_connect_device_version);
    usbredirparser_caps_set_cap(caps, usb_redir_cap_filter);
    usbredirparser_caps_set_cap(caps, usb_redir_cap_device_disconnect_ack);
    usbredirparser_caps_set_cap(caps, usb_redir_cap_ep_info_max_packet_size);
    usbredirparser_caps_set_cap(caps, usb_redir_cap_64bits_ids);
    usbredirparser_caps_set_cap(caps, usb_redir_cap_32bits_bulk_length);
    usbredirparser_init(parser_, "zova-test-peer", caps, USB_REDIR_CAPS_SIZE, 0);
  }

  ~UsbRedirPeer() {
    usbredirparser_destroy(parser_);
    if (fd_ >= 0) close(fd_);
  }
  UsbRedirPeer(const UsbRedirPeer&) = delete;
  UsbRedirPeer& operator=(const UsbRedirPeer&) = delete;

  // Moves data both ways until `done` holds or `timeout` passes; returns `done()`.
  bool PumpUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The predicate is tested before the deadline and the closed flag, so a condition that already
    // holds returns true even with a zero timeout or after closure, without any I/O.
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end || closed_) return false;
      PumpOnce(10);
    }
    return true;
  }

  // The predicate never holds, so this runs for the whole duration unless the connection closes
  // first. Useful for checking that something does not arrive.
  void PumpFor(std::chrono::milliseconds duration) {
    PumpUntil([] { return false; }, duration);
  }

  // Sends one control transfer; returns its id.
  std::uint64_t SendControl(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                            std::uint16_t index, std::uint16_t length,
                            std::vector<std::uint8_t> data = {}) {
    usb_redir_control_packet_header header{};
    // Bit 7 of the request type gives the direction: 0x80 is device-to-host and selects endpoint
    // 0x80, while 0x21 is host-to-device and selects 0x00.
    header.endpoint = (requestType & 0x80) ? 0x80 : 0x00;
    header.request = request;
    header.requesttype = requestType;
    header.value = value;
    header.index = index;
    header.length = length;
    const std::uint64_t id = nextId_++;
    usbredirparser_send_control_packet(parser_, id, &header, data.empty() ? nullptr : data.data(),
                                       static_cast<int>(data.size()));
    return id;
  }

  // Sends one control transfer and waits for its answer.
  Control Transfer(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                   std::uint16_t index, std::uint16_t length, std::vector<std::uint8_t> data = {}) {
    const std::uint64_t id =
        SendControl(requestType, request, value, index, length, std::move(data));
    PumpUntil([&] { return controls.count(id) != 0; });
    return controls.count(id) ? controls[id] : Control{};
  }

  std::uint64_t SetConfiguration(std::uint8_t configuration) {
    usb_redir_set_configuration_header header{configuration};
    const std::uint64_t id = nextId_++;
    usbredirparser_send_set_configuration(parser_, id, &header);
    return id;
  }

  std::uint64_t SetAltSetting(std::uint8_t interface, std::uint8_t alt) {
    usb_redir_set_alt_setting_header header{interface, alt};
    const std::uint64_t id = nextId_++;
    usbredirparser_send_set_alt_setting(parser_, id, &header);
    return id;
  }

  std::uint64_t SendBulkIn(std::uint8_t endpoint, std::uint16_t length) {
    // Zeroing the header keeps the upper half of the bulk length at 0, so the request is for
    // exactly the 16-bit length given.
    usb_redir_bulk_packet_header header{};
    header.endpoint = endpoint;
    header.length = length;
    const std::uint64_t id = nextId_++;
    usbredirparser_send_bulk_packet(parser_, id, &header, nullptr, 0);
    return id;
  }

  // Writes a packet as raw bytes, bypassing the parser's own checks: a 64-bit-id header
  // (both sides announce that capability) with the given type and length field, then `body`.
  void SendRaw(std::uint32_t type, std::uint32_t length, std::uint64_t id,
               const std::vector<std::uint8_t>& body) {
    // Packets already queued, including the hello, must go ahead of the raw bytes, since these
    // bypass the parser's queue.
    Flush();
    // Layout: type at offset 0, length at 4, id at 8, 16 bytes in total. The length field is
    // independent of the body size, so a header can announce 100 bytes while 4 follow.
    std::vector<std::uint8_t> bytes(16);
    std::memcpy(bytes.data(), &type, 4);
    std::memcpy(bytes.data() + 4, &length, 4);
    std::memcpy(bytes.data() + 8, &id, 8);
    bytes.insert(bytes.end(), body.begin(), body.end());
    send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  // Uses up an id for a hand-built packet, so that later requests don't share it.
  std::uint64_t NextId() { return nextId_++; }
  bool Closed() const { return closed_; }

  // What arrived, in order ("hello", "connect", "control 7", ...).
  std::vector<std::string> events;
  std::vector<usb_redir_device_connect_header> connects;
  int disconnects = 0;
  std::vector<usb_redir_interface_info_header> interfaceInfos;
  std::vector<usb_redir_ep_info_header> epInfos;
  std::map<std::uint64_t, usb_redir_configuration_status_header> configurationStatus;
  std::map<std::uint64_t, usb_redir_alt_setting_status_header> altSettingStatus;
  std::map<std::uint64_t, Control> controls;
  std::map<std::uint64_t, std::uint8_t> bulkStatus;

 private:
  void Note(std::string event) { events.push_back(std::move(event)); }

  void Flush() {
    while (usbredirparser_has_data_to_write(parser_) > 0) {
      // A nonzero result is a write error, so flushing stops. If data remains after a successful
      // call, the socket is full, and the poll waits up to 10 ms for room instead of spinning.
      if (usbredirparser_do_write(parser_) != 0) return;
      pollfd p{fd_, POLLOUT, 0};
      if (usbredirparser_has_data_to_write(parser_) > 0) poll(&p, 1, 10);
    }
  }

  void PumpOnce(int timeoutMs) {
    Flush();
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) > 0) usbredirparser_do_read(parser_);
    // Sends anything queued during the read in the same round.
    Flush();
  }

  int fd_;
  usbredirparser* parser_ = nullptr;
  // Set only when a read sees end of stream, so closure goes unnoticed until the next pump.
  bool closed_ = false;
  std::uint64_t nextId_ = 1;
};

}  // namespace zentrova::tests
