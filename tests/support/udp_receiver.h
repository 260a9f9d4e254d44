#pragma once
// A real UDP receiver on 127.0.0.1, on a port of the system's choosing or a given one.

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvora::testing {

class UdpReceiver {
  public:
    // `port` 0: the system picks a free one.
    explicit UdpReceiver(int port = 0);
    ~UdpReceiver();
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    int port() const { return _port; }
    // The next datagram, or none when nothing arrives within `timeout_s`.
    std::optional<std::vector<std::uint8_t>> receive(double timeout_s = 1.0);
    // Every datagram already queued.
    std::vector<std::vector<std::uint8_t>> drain();

  private:
    int _fd = -1;
    int _port = 0;
};

// The four little-endian floats of a datagram.
std::vector<float> decode_floats(const std::vector<std::uint8_t>& bytes);

}  // namespace kelvora::testing
