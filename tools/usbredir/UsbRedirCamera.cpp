/*
 * Runs a poll loop that turns packets from the peer into calls on a VirtualCamera and queues the
 * answers. Serve flushes queued output, waits on the socket and lets the parser read; the parser
 * calls back into Impl, whose handlers ask the model and queue replies for a later Flush. The
 * model reports reboots, departures and EEPROM writes through a handler that merely stores them,
 * and HandleChanges acts on them afterwards. The link state ties this together: the camera
 * connects after the peer's hello, and again after a reboot once the delay has passed and an
 * expected acknowledgement has come.
 */
#include "tools/usbredir/UsbRedirCamera.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include <usbredirparser.h>

#include "platform/UsbConstants.h"
#include "tools/usbredir/EndpointLayout.h"

namespace zentrova::tools::usbredir {

namespace {

using platform::ControlSetup;
using platform::virtualbus::CameraChange;
using platform::virtualbus::VirtualCamera;
namespace usbresult = platform::usbresult;
using Clock = std::chrono::steady_clock;

namespace usb = platform::usb;

// Maps a model result to the protocol's status byte. Results without a case of their own, such as
// the kNoDevice that Standard returns while the camera is away, become usb_redir_ioerror.
std::uint8_t RedirStatus(std::uint32_t result) {
  switch (result) {
    case usbresult::kSuccess: return usb_redir_success;
    case usbresult::kPipeStalled: return usb_redir_stall;
    case usbresult::kTimeout: return usb_redir_timeout;
    default: return usb_redir_ioerror;  // the device is gone or failed
  }
}

// Fixed-width lowercase hex without a prefix, filled from the right four bits at a time: Hex(0x4b,
// 4) gives 004b. Bits beyond the width are dropped, so Hex(0x12ab, 2) gives ab.
std::string Hex(unsigned value, int digits) {
  static const char* kDigits = "0123456789abcdef";
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4)
    text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return text;
}

}  // namespace

// The state of one session. The camera is held by reference and must outlive this object, while
// the socket and the parser are owned here and released in the destructor.
struct UsbRedirCamera::Impl {
  // Where the camera stands towards the peer.
  enum class Link {
    WaitingForHello,  // nothing may be sent before the peer's capabilities are known
    Connected,
    Rebooting,  // disconnected; connects again at reconnectAt (after the peer's ack)
    Gone,       // left the bus for good
  };

  Impl(VirtualCamera& model, int socket, UsbRedirCameraOptions opts)
      : camera(model), fd(socket), options(std::move(opts)) {
    // The parser keeps reading until its read callback returns 0, so on a blocking socket recv
    // would hold the loop and `stop` would go unchecked.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    // The model may call this in the middle of HandleControl, so the change is just stored. Acting
    // on it here would queue a disconnect ahead of the answer to the request that caused it.
    camera.SetChangeHandler([this](CameraChange change) { pendingChanges.push_back(change); });

    parser = usbredirparser_create();
    // The library takes plain C function pointers, so the lambdas below capture nothing and find
    // their object through priv.
    parser->priv = this;
    parser->log_func = [](void* priv, int level, const char* msg) {
      static_cast<Impl*>(priv)->OnParserLog(level, msg);
    };
    parser->read_func = [](void* priv, std::uint8_t* data, int count) {
      return static_cast<Impl*>(priv)->Read(data, count);
    };
    parser->write_func = [](void* priv, std::uint8_t* data, int count) {
      return static_cast<Impl*>(priv)->Write(data, count);
    };
    parser->hello_func = [](void* priv, usb_redir_hello_header*) {
      static_cast<Impl*>(priv)->OnHello();
    };
    parser->reset_func = [](void* priv) { static_cast<Impl*>(priv)->Log("bus reset"); };
    parser->set_configuration_func = [](void* priv, std::uint64_t id,
                                        usb_redir_set_configuration_header* h) {
      static_cast<Impl*>(priv)->OnSetConfiguration(id, h->configuration);
    };
    parser->get_configuration_func = [](void* priv, std::uint64_t id) {
      static_cast<Impl*>(priv)->OnGetConfiguration(id);
    };
    parser->set_alt_setting_func = [](void* priv, std::uint64_t id,
                                      usb_redir_set_alt_setting_header* h) {
      static_cast<Impl*>(priv)->OnSetAltSetting(id, h->interface, h->alt);
    };
    parser->get_alt_setting_func = [](void* priv, std::uint64_t id,
                                      usb_redir_get_alt_setting_header* h) {
      static_cast<Impl*>(priv)->OnGetAltSetting(id, h->interface);
    };
    // Iso streams, interrupt receiving, bulk streams and buffered bulk receiving are not offered.
    // Each request for them still gets a usb_redir_inval status under its own id, so the peer is
    // not left waiting for a reply.
    parser->start_iso_stream_func = [](void* priv, std::uint64_t id,
                                       usb_redir_start_iso_stream_header* h) {
      usb_redir_iso_stream_status_header status{usb_redir_inval, h->endpoint};
      usbredirparser_send_iso_stream_status(static_cast<Impl*>(priv)->parser, id, &status);
    };
    parser->stop_iso_stream_func = [](void* priv, std::uint64_t id,
                                      usb_redir_stop_iso_stream_header* h) {
      usb_redir_iso_stream_status_header status{usb_redir_inval, h->endpoint};
      usbredirparser_send_iso_stream_status(static_cast<Impl*>(priv)->parser, id, &status);
    };
    parser->start_interrupt_receiving_func = [](void* priv, std::uint64_t id,
                                                usb_redir_start_interrupt_receiving_header* h) {
      usb_redir_interrupt_receiving_status_header status{usb_redir_inval, h->endpoint};
      usbredirparser_send_interrupt_receiving_status(static_cast<Impl*>(priv)->parser, id, &status);
    };
    parser->stop_interrupt_receiving_func = [](void* priv, std::uint64_t id,
                                               usb_redir_stop_interrupt_receiving_header* h) {
      usb_redir_interrupt_receiving_status_header status{usb_redir_inval, h->endpoint};
      usbredirparser_send_interrupt_receiving_status(static_cast<Impl*>(priv)->parser, id, &status);
    };
    parser->alloc_bulk_streams_func = [](void* priv, std::uint64_t id,
                                         usb_redir_alloc_bulk_streams_header* h) {
      usb_redir_bulk_streams_status_header status{h->endpoints, 0, usb_redir_inval};
      usbredirparser_send_bulk_streams_status(static_cast<Impl*>(priv)->parser, id, &status);
    };
    parser->free_bulk_streams_func = [](void* priv, std::uint64_t id,
                                        usb_redir_free_bulk_streams_header* h) {
      usb_redir_bulk_streams_status_header status{h->endpoints, 0, usb_redir_inval};
      usbredirparser_send_bulk_streams_status(static_cast<Impl*>(priv)->parser, id, &status);
    };
    parser->start_bulk_receiving_func = [](void* priv, std::uint64_t id,
                                           usb_redir_start_bulk_receiving_header* h) {
      usb_redir_bulk_receiving_status_header status{h->stream_id, h->endpoint, usb_redir_inval};
      usbredirparser_send_bulk_receiving_status(static_cast<Impl*>(priv)->parser, id, &status);
    };
    parser->stop_bulk_receiving_func = [](void* priv, std::uint64_t id,
                                          usb_redir_stop_bulk_receiving_header* h) {
      usb_redir_bulk_receiving_status_header status{h->stream_id, h->endpoint, usb_redir_inval};
      usbredirparser_send_bulk_receiving_status(static_cast<Impl*>(priv)->parser, id, &status);
    };
    // Every transfer is answered at once, so there is never one to cancel.
    parser->cancel_data_packet_func = [](void*, std::uint64_t) {};
    parser->filter_reject_func = [](void*) {};
    // The parser hands over ownership of the malloc'ed rules, so they are freed here even though
    // they are not used.
    parser->filter_filter_func = [](void*, usbredirfilter_rule* rules, int) { std::free(rules); };
    // Clears one of the conditions that hold back MaybeReconnect after a reboot.
    parser->device_disconnect_ack_func = [](void* priv) {
      static_cast<Impl*>(priv)->awaitingAck = false;
    };
    parser->control_packet_func = [](void* priv, std::uint64_t id,
                                     usb_redir_control_packet_header* h, std::uint8_t* data,
                                     int length) {
      // The payload belongs to the callback and must go back through the parser's own free
      // function. OnControl copies what it needs, so the data can be released as soon as it
      // returns.
      auto* self = static_cast<Impl*>(priv);
      self->OnControl(id, *h, data, length);
      usbredirparser_free_packet_data(self->parser, data);
    };
    parser->bulk_packet_func = [](void* priv, std::uint64_t id, usb_redir_bulk_packet_header* h,
                                  std::uint8_t* data, int length) {
      auto* self = static_cast<Impl*>(priv);
      // The payload of an OUT transfer is dropped unread; OnBulk decides from the endpoint alone.
      self->OnBulk(id, *h, length);
      usbredirparser_free_packet_data(self->parser, data);
    };
    parser->iso_packet_func = [](void* priv, std::uint64_t id, usb_redir_iso_packet_header* h,
                                 std::uint8_t* data, int) {
      auto* self = static_cast<Impl*>(priv);
      usb_redir_iso_packet_header reply{h->endpoint, usb_redir_inval, 0};
      usbredirparser_send_iso_packet(self->parser, id, &reply, nullptr, 0);
      usbredirparser_free_packet_data(self->parser, data);
    };
    parser->interrupt_packet_func = [](void* priv, std::uint64_t id,
                                       usb_redir_interrupt_packet_header* h, std::uint8_t* data,
                                       int) {
      auto* self = static_cast<Impl*>(priv);
      usb_redir_interrupt_packet_header reply{h->endpoint, usb_redir_inval, 0};
      usbredirparser_send_interrupt_packet(self->parser, id, &reply, nullptr, 0);
      usbredirparser_free_packet_data(self->parser, data);
    };
    // Packets only a usb-host sends must not reach us; the parser refuses them by role, and
    // these handlers only guard against a parser that lets one through.
    parser->device_connect_func = [](void* priv, usb_redir_device_connect_header*) {
      static_cast<Impl*>(priv)->Refuse("device_connect from the peer");
    };
    parser->device_disconnect_func = [](void* priv) {
      static_cast<Impl*>(priv)->Refuse("device_disconnect from the peer");
    };

    // What we announce has to be complete before usbredirparser_init, which builds our hello from
    // this array. An optional feature takes effect when both sides announce it.
    std::uint32_t caps[USB_REDIR_CAPS_SIZE] = {};
    usbredirparser_caps_set_cap(caps, usb_redir_cap_connect_device_version);
    usbredirparser_caps_set_cap(caps, usb_redir_cap_filter);
    usbredirparser_caps_set_cap(caps, usb_redir_cap_device_disconnect_ack);
    usbredirparser_caps_set_cap(caps, usb_redir_cap_ep_info_max_packet_size);
    usbredirparser_caps_set_cap(caps, usb_redir_cap_64bits_ids);
    usbredirparser_caps_set_cap(caps, usb_redir_cap_32bits_bulk_length);
    // This queues the hello but sends nothing yet; the first Flush in Serve puts it on the socket.
    usbredirparser_init(parser, "zova-usbredir-camera", caps, USB_REDIR_CAPS_SIZE,
                        usbredirparser_fl_usb_host);
  }

  ~Impl() {
    // The handler captures this object and the camera lives on, so it is removed first. The parser
    // goes before the descriptor that its callbacks use.
    camera.SetChangeHandler(nullptr);
    usbredirparser_destroy(parser);
    close(fd);
  }

  // --- socket ------------------------------------------------------------------------------

  int Read(std::uint8_t* data, int count) {
    // Returning 0 tells the parser to try again later, and -1 makes it report an I/O error. An
    // orderly close also has to return -1, so peerClosed records the difference for Serve.
    ssize_t n = recv(fd, data, static_cast<std::size_t>(count), 0);
    if (n > 0) return static_cast<int>(n);
    if (n == 0) {
      peerClosed = true;
      return -1;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    ioFailed = true;
    return -1;
  }

  int Write(std::uint8_t* data, int count) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // could end the process. A short count is fine, since the parser keeps the rest queued.
    ssize_t n = send(fd, data, static_cast<std::size_t>(count), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    ioFailed = true;
    return -1;
  }

  // --- diagnostics ---------------------------------------------------------------------------

  void Log(const std::string& line) {
    if (options.log) options.log(line);
  }

  // Counts and logs a malformed packet. It sends nothing, so a caller that owes the peer an answer
  // must queue one itself, as OnControl does.
  void Refuse(const std::string& why) {
    ++refused;
    Log("refused: " + why);
  }

  void OnParserLog(int level, const char* msg) {
    // Lower levels are more severe: errors and warnings are logged in any case, informational
    // messages in verbose mode, and debug output is dropped.
    if (level <= usbredirparser_warning || (options.verbose && level <= usbredirparser_info)) {
      Log(std::string("usbredir: ") + msg);
    }
  }

  // --- the camera on the bus -----------------------------------------------------------------

  std::uint8_t CurrentConfiguration() {
    // Asks the model directly rather than through Standard, because Connect needs the answer while
    // link is not yet Connected. A failed or empty answer gives 0, which in USB means not
    // configured.
    std::uint8_t value = 0;
    std::uint16_t transferred = 0;
    ControlSetup setup{usb::kStandardDeviceIn, usb::kGetConfiguration, 0, 0, 1};
    if (camera.HandleControl(setup, &value, transferred) != usbresult::kSuccess ||
        transferred != 1) {
      return 0;
    }
    return value;
  }

  // Describes the interfaces and endpoints for the current configuration and altSettings. Both
  // must be up to date before the call, so callers change them first.
  void SendLayout() {
    EndpointLayout layout =
        BuildEndpointLayout(camera.Descriptors(), CurrentConfiguration(), altSettings);
    usbredirparser_send_interface_info(parser, &layout.interfaces);
    usbredirparser_send_ep_info(parser, &layout.endpoints);
  }

  // Announces the camera to the peer, both on the first hello and after a reboot. Descriptors are
  // fetched anew each time, so firmware that changed them during the reboot shows its new
  // identity.
  void Connect() {
    std::vector<std::uint8_t> descriptors = camera.Descriptors();
    // A USB device descriptor is 18 bytes long, and the fixed offsets read below, up to 13, rely
    // on this check.
    if (descriptors.size() < 18) {
      Log("the camera has no device descriptor; not connecting");
      return;
    }
    // Alternate settings do not survive a reconnect. The layout goes out before device_connect
    // because the peer needs the endpoints by the time the device appears.
    altSettings.clear();
    SendLayout();
    usb_redir_device_connect_header connect{};
    connect.speed = usb_redir_speed_high;
    connect.device_class = descriptors[4];
    connect.device_subclass = descriptors[5];
    connect.device_protocol = descriptors[6];
    // Descriptor words are little-endian: bytes 0x34 0x12 give 0x1234.
    connect.vendor_id = static_cast<std::uint16_t>(descriptors[8] | descriptors[9] << 8);
    connect.product_id = static_cast<std::uint16_t>(descriptors[10] | descriptors[11] << 8);
    connect.device_version_bcd = static_cast<std::uint16_t>(descriptors[12] | descriptors[13] << 8);
    usbredirparser_send_device_connect(parser, &connect);
    ++connects;
    link = Link::Connected;
    Log("connected: vid " + Hex(connect.vendor_id, 4) + " pid " + Hex(connect.product_id, 4) +
        " bcdDevice " + Hex(connect.device_version_bcd, 4) + ", instance " +
        std::to_string(camera.Instance()));
  }

  // Queues the disconnect and leaves link alone; the caller sets it to Rebooting or Gone.
  void Disconnect() {
    usbredirparser_send_device_disconnect(parser);
    ++disconnects;
    // A peer without this capability will not acknowledge, and waiting for it would keep the
    // camera off the bus for good.
    awaitingAck = usbredirparser_peer_has_cap(parser, usb_redir_cap_device_disconnect_ack);
  }

  // Acts on the first hello, when the peer's capabilities have become known. A camera that is
  // already absent is marked Gone without a connect or disconnect being sent.
  void OnHello() {
    if (link != Link::WaitingForHello) return;
    if (camera.Present()) {
      Connect();
    } else {
      link = Link::Gone;
    }
  }

  // Changes the model reported while it answered a request; the request's own answer has
  // been queued already, so the peer sees it before the camera leaves.
  void HandleChanges() {
    std::vector<CameraChange> changes;
    // Swapping empties the queue before any work is done, so a change reported during this loop
    // lands in pendingChanges for the next call instead of disturbing the iteration.
    changes.swap(pendingChanges);
    for (CameraChange change : changes) {
      switch (change) {
        case CameraChange::Rebooted:
          Log("the camera reboots: disconnecting, back in " +
              std::to_string(options.rebootTime.count()) + " ms");
          // A camera that is already off the bus gets no second disconnect; another reboot just
          // restarts the delay.
          if (link == Link::Connected) Disconnect();
          link = Link::Rebooting;
          // The delay starts before the save, so time spent saving counts towards it: with 1000 ms
          // and a save of 200 ms, about 800 ms remain.
          reconnectAt = Clock::now() + options.rebootTime;
          Save();
          break;
        case CameraChange::Left:
          Log("the camera left the bus");
          if (link == Link::Connected) Disconnect();
          link = Link::Gone;
          Save();
          break;
        case CameraChange::EepromChanged:
          // The first unsaved change sets the time and later ones leave it. With a 100 ms
          // interval, writes at 0, 40 and 90 ms become due together at 100 ms, and a steady run of
          // writes cannot postpone the save forever.
          if (!flashDirty) dirtySince = Clock::now();
          flashDirty = true;
          break;
      }
    }
  }

  // Writes the flash out through the callback, if one is set. Clearing the flag also covers EEPROM
  // changes handled earlier in the same batch, so a reboot does not cause a second save for them.
  void Save() {
    flashDirty = false;
    if (options.saveFlash) options.saveFlash();
  }

  void MaybeReconnect() {
    // The delay and the acknowledgement are both required. Connecting before the acknowledgement
    // could let packets meant for the old connection reach the new one.
    if (link != Link::Rebooting || awaitingAck || Clock::now() < reconnectAt) return;
    if (!camera.Present()) {
      link = Link::Gone;
      return;
    }
    Connect();
  }

  // --- requests ------------------------------------------------------------------------------

  // One standard request of our own making on the camera; kNoDevice while it is away.
  std::uint32_t Standard(const ControlSetup& setup, std::uint8_t* data,
                         std::uint16_t& transferred) {
    // Zeroed first, so callers can rely on it even when the camera is away and the model is not
    // asked.
    transferred = 0;
    if (link != Link::Connected) return usbresult::kNoDevice;
    return camera.HandleControl(setup, data, transferred);
  }

  void OnSetConfiguration(std::uint64_t id, std::uint8_t configuration) {
    std::uint16_t transferred = 0;
    std::uint32_t result =
        Standard(ControlSetup{usb::kRecipientDevice, usb::kSetConfiguration, configuration, 0, 0},
                 nullptr, transferred);
    if (result == usbresult::kSuccess) {
      // A new configuration puts every interface back to its default alternate setting. The new
      // layout is queued before the status, so the peer knows the endpoints when it learns that
      // the change succeeded.
      altSettings.clear();
      SendLayout();
    }
    // The configuration is read back from the model, so a failed request reports what the model
    // still has rather than what was asked for.
    usb_redir_configuration_status_header status{RedirStatus(result), CurrentConfiguration()};
    usbredirparser_send_configuration_status(parser, id, &status);
    if (options.verbose)
      Log("SET_CONFIGURATION " + std::to_string(configuration) + " -> " + Hex(result, 8));
  }

  void OnGetConfiguration(std::uint64_t id) {
    std::uint8_t value = 0;
    std::uint16_t transferred = 0;
    std::uint32_t result = Standard(
        ControlSetup{usb::kStandardDeviceIn, usb::kGetConfiguration, 0, 0, 1}, &value, transferred);
    usb_redir_configuration_status_header status{RedirStatus(result), value};
    usbredirparser_send_configuration_status(parser, id, &status);
  }

  // Records the alternate setting only after the model accepts it, because SendLayout derives the
  // peer's view of the endpoints from altSettings.
  void OnSetAltSetting(std::uint64_t id, std::uint8_t interface, std::uint8_t alt) {
    std::uint16_t transferred = 0;
    std::uint32_t result =
        Standard(ControlSetup{usb::kRecipientInterface, usb::kSetInterface, alt, interface, 0},
                 nullptr, transferred);
    if (result == usbresult::kSuccess) {
      altSettings[interface] = alt;
      SendLayout();
    }
    // On failure the alternate is 0xFF, so the reply does not name a setting that was not applied.
    usb_redir_alt_setting_status_header status{
        RedirStatus(result), interface, result == usbresult::kSuccess ? alt : std::uint8_t{0xFF}};
    usbredirparser_send_alt_setting_status(parser, id, &status);
    if (options.verbose) {
      Log("SET_INTERFACE " + std::to_string(interface) + " alt " + std::to_string(alt) + " -> " +
          Hex(result, 8));
    }
  }

  void OnGetAltSetting(std::uint64_t id, std::uint8_t interface) {
    std::uint8_t value = 0;
    std::uint16_t transferred = 0;
    std::uint32_t result =
        Standard(ControlSetup{usb::kStandardInterfaceIn, usb::kGetInterface, 0, interface, 1},
                 &value, transferred);
    usb_redir_alt_setting_status_header status{
        RedirStatus(result), interface,
        result == usbresult::kSuccess && transferred == 1 ? value : std::uint8_t{0xFF}};
    usbredirparser_send_alt_setting_status(parser, id, &status);
  }

  // The header is taken by value and echoes the request's fields, with status and length replaced.
  // With null data the length field can still be non-zero: an OUT transfer that took 8 bytes
  // reports 8 but carries no payload.
  void ReplyControl(std::uint64_t id, usb_redir_control_packet_header reply, std::uint8_t status,
                    const std::uint8_t* data, std::uint16_t length) {
    reply.status = status;
    reply.length = length;
    usbredirparser_send_control_packet(parser, id, &reply, const_cast<std::uint8_t*>(data),
                                       data ? length : 0);
  }

  // Checks the packet, runs it on the model, queues the reply and then applies what the model
  // changed. Each early return queues its own reply, so the peer's request does not stay open.
  void OnControl(std::uint64_t id, const usb_redir_control_packet_header& header,
                 const std::uint8_t* data, int dataLength) {
    const bool in = (header.requesttype & usb::kDirectionIn) != 0;
    // The default pipe only, in the direction the setup packet names, with exactly the data
    // an OUT transfer announces and none on an IN request.
    std::string fault;
    // The low seven bits are the endpoint number and the top bit is the direction. Request type
    // 0x80 on endpoint 0x80 passes, while the same request type on endpoint 0x00 is refused.
    if ((header.endpoint & 0x7F) != 0) {
      fault = "control transfer on endpoint " + Hex(header.endpoint, 2);
    } else if (((header.endpoint & usb::kEndpointIn) != 0) != in) {
      fault = "control endpoint direction differs from bmRequestType " + Hex(header.requesttype, 2);
    } else if (in && dataLength != 0) {
      fault = "IN control transfer carries " + std::to_string(dataLength) + " data bytes";
    } else if (!in && dataLength != header.length) {
      fault = "OUT control transfer announces " + std::to_string(header.length) +
              " bytes, carries " + std::to_string(dataLength);
    }
    if (!fault.empty()) {
      Refuse(fault);
      ReplyControl(id, header, usb_redir_inval, nullptr, 0);
      return;
    }
    // A well-formed request that arrives while the camera is away is no protocol fault, so it gets
    // an I/O error and is not counted as refused.
    if (link != Link::Connected) {
      ReplyControl(id, header, usb_redir_ioerror, nullptr, 0);
      return;
    }

    std::vector<std::uint8_t> buffer(header.length);
    // The copy relies on the check above that an OUT packet carries exactly header.length bytes.
    // It is skipped for length zero, where data may be null.
    if (!in && header.length != 0) std::memcpy(buffer.data(), data, header.length);
    ControlSetup setup{header.requesttype, header.request, header.value, header.index,
                       header.length};
    std::uint16_t transferred = 0;
    std::uint32_t result = camera.HandleControl(setup, buffer.data(), transferred);
    ++controlRequests;
    // The buffer holds header.length bytes, so a larger count would make the reply read past its
    // end.
    if (transferred > header.length) transferred = header.length;  // never more than asked
    const bool ok = result == usbresult::kSuccess;
    // Data goes back just for a successful IN request: if 64 bytes are asked for and the model
    // gives 18, the reply carries 18. A failure reports length 0.
    ReplyControl(id, header, RedirStatus(result), in && ok ? buffer.data() : nullptr,
                 ok ? transferred : 0);
    HandleChanges();
    if (options.verbose || !ok) {
      Log("control " + Hex(header.requesttype, 2) + " " + Hex(header.request, 2) + " wValue " +
          Hex(header.value, 4) + " wIndex " + Hex(header.index, 4) + " wLength " +
          std::to_string(header.length) + " -> " + Hex(result, 8) + ", " +
          std::to_string(transferred) + " bytes");
    }
    // A configuration or interface chosen through a plain control transfer changes the
    // endpoints the peer must know about, as the dedicated packets do.
    if (ok && (header.requesttype & usb::kTypeMask) == 0) {
      if (header.request == usb::kSetConfiguration) {
        altSettings.clear();
        SendLayout();
      } else if (header.request == usb::kSetInterface) {
        // SET_INTERFACE names the interface in wIndex and the alternate in wValue, so wIndex 1
        // with wValue 2 stores altSettings[1] = 2.
        altSettings[static_cast<std::uint8_t>(header.index)] =
            static_cast<std::uint8_t>(header.value);
        SendLayout();
      }
    }
  }

  // Answers a bulk transfer at once without asking the model; the status depends on the endpoint
  // number alone.
  void OnBulk(std::uint64_t id, const usb_redir_bulk_packet_header& header, int) {
    // The camera does not stream: its video endpoint has nothing to give, anything else is
    // not an endpoint it has.
    usb_redir_bulk_packet_header reply = header;
    reply.status = header.endpoint == platform::virtualbus::cameraid::kStreamingEndpoint
                       ? usb_redir_ioerror
                       : usb_redir_inval;
    // The size is split over two 16-bit fields when 32-bit bulk lengths are in use, so 0x12000 is
    // length 0x2000 with length_high 1. Both must be cleared, or the copied request size would
    // stay in a reply that has no data.
    reply.length = 0;
    reply.length_high = 0;
    usbredirparser_send_bulk_packet(parser, id, &reply, nullptr, 0);
  }

  // --- the loop ------------------------------------------------------------------------------

  bool Flush() {
    // Writes as much as the socket takes without waiting. False means the connection failed; data
    // left over on a full socket still counts as success.
    while (usbredirparser_has_data_to_write(parser) > 0) {
      if (usbredirparser_do_write(parser) != 0) return false;
      if (ioFailed) return false;
      // A would-block write leaves data queued: wait for POLLOUT in the loop.
      pollfd p{fd, POLLOUT, 0};
      // The zero timeout only asks whether the socket can take more right now. If not, Serve waits
      // for it together with incoming data.
      if (usbredirparser_has_data_to_write(parser) > 0 && poll(&p, 1, 0) <= 0) break;
    }
    return !ioFailed;
  }

  // One pass sends, waits, reads, applies changes, reconnects and saves. It runs on the caller's
  // thread, so a slow saveFlash callback delays the answers to the peer.
  bool Serve(const std::atomic<bool>& stop) {
    bool ok = true;
    while (!stop.load()) {
      if (!Flush()) {
        ok = false;
        break;
      }
      int timeout = 100;
      // Shortens the wait so that the reconnect is on time: 35 ms left gives a timeout of 35, 800
      // ms gives 100, and an overdue reconnect gives 0. While an acknowledgement is awaited its
      // arrival wakes the poll, so the normal timeout will do.
      if (link == Link::Rebooting && !awaitingAck) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(reconnectAt - Clock::now());
        timeout = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 100));
      }
      pollfd p{fd, POLLIN, 0};
      // Requested only while output is queued. A socket is writable most of the time, so asking
      // for it on every pass would make poll return at once and spin the loop.
      if (usbredirparser_has_data_to_write(parser) > 0) p.events |= POLLOUT;
      int n = poll(&p, 1, timeout);
      // An interrupted poll is no failure; the pass goes on and the loop condition then looks at
      // `stop`.
      if (n < 0 && errno != EINTR) {
        ok = false;
        break;
      }
      // Hang-ups and errors are also handled by reading, so that Read can tell an orderly close
      // from a failure.
      if (n > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
        int result = usbredirparser_do_read(parser);
        if (result == usbredirparser_read_parse_error) {
          Refuse("a packet the protocol does not allow");
        }
        // OnControl has already applied its own changes; this picks up those reported during other
        // requests, such as a dedicated set-configuration packet.
        HandleChanges();
        // Must come before the error check: Read returns -1 for a close too, so the other order
        // would report a normal end of session as a failure.
        if (peerClosed) break;
        if (ioFailed || result == usbredirparser_read_io_error) {
          ok = false;
          break;
        }
      }
      MaybeReconnect();
      // EEPROM writes come a byte at a time: save them in batches, as the virtual bus does.
      if (flashDirty && Clock::now() - dirtySince >= options.saveInterval) Save();
    }
    // A last attempt to send queued replies. Its result is ignored, so it does not alter the
    // outcome already decided.
    Flush();
    if (flashDirty) Save();
    return ok;
  }

  VirtualCamera& camera;
  int fd;
  UsbRedirCameraOptions options;
  usbredirparser* parser = nullptr;
  Link link = Link::WaitingForHello;
  // Set when a disconnect is sent to a peer that acknowledges them, and cleared by that
  // acknowledgement.
  bool awaitingAck = false;
  bool peerClosed = false;
  bool ioFailed = false;
  bool flashDirty = false;
  Clock::time_point reconnectAt{};
  Clock::time_point dirtySince{};                    // the first change not saved yet
  std::map<std::uint8_t, std::uint8_t> altSettings;  // interface -> alternate setting
  std::vector<CameraChange> pendingChanges;
  // Atomic so that Stats can read them from another thread while Serve runs.
  std::atomic<std::uint64_t> controlRequests{0}, refused{0}, connects{0}, disconnects{0};
};

UsbRedirCamera::UsbRedirCamera(platform::virtualbus::VirtualCamera& camera, int fd,
                               UsbRedirCameraOptions options)
    : impl_(std::make_unique<Impl>(camera, fd, std::move(options))) {}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
UsbRedirCamera::~UsbRedirCamera() = default;

bool UsbRedirCamera::Serve(const std::atomic<bool>& stop) { return impl_->Serve(stop); }

// Each counter is loaded separately, so a call during a running session may combine values from
// slightly different moments.
UsbRedirCameraStats UsbRedirCamera::Stats() const {
  return UsbRedirCameraStats{impl_->controlRequests.load(), impl_->refused.load(),
                             impl_->connects.load(), impl_->disconnects.load()};
}

}  // namespace zentrova::tools::usbredir
