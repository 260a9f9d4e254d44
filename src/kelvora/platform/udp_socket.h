#pragma once
// An unbound, unconnected IPv4 datagram socket. The OS handle never leaves this class, so a
// closed socket can never send through a descriptor that the OS has since handed out again.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kelvora::platform {

class UdpSocket {
  public:
    // Throws std::system_error when the OS cannot create the socket.
    UdpSocket();
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Sends fail at once instead of waiting for buffer space. Throws std::system_error.
    void set_non_blocking();

    // One datagram to `ipv4` (host byte order) and `port`; false on any error, and always
    // false once closed.
    bool send_to(std::uint32_t ipv4, std::uint16_t port, const void* data,
                 std::size_t size) noexcept;

    // Idempotent; errors are dropped.
    void close() noexcept;
    bool is_open() const noexcept;

  private:
    std::intptr_t _handle;
};

// A dotted address or a host name resolved to one IPv4 address (host byte order).
std::optional<std::uint32_t> resolve_ipv4(const std::string& host) noexcept;

}  // namespace kelvora::platform
