/*
 * Winsock side of UdpSocket and resolve_ipv4, with the same rules as the POSIX one. The SOCKET is
 * stored in _handle as an integer, and close sets -1 to mark it closed. The constructor and
 * resolve_ipv4 both start Winsock through ensure_winsock before any other Winsock call.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <system_error>

#include "kelvora/platform/udp_socket.h"

namespace kelvora::platform {
namespace {

// Winsock must be started once per process before the first socket.
void ensure_winsock() {
    // The function-local static runs WSAStartup on the first call only, even when threads race.
    // Its result is cached as well, so after a failure every later call throws the same code and
    // startup is not tried again.
    static const int started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0)
        throw std::system_error(started, std::system_category(), "WSAStartup");
}

}  // namespace

UdpSocket::UdpSocket() {
    ensure_winsock();
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        throw std::system_error(WSAGetLastError(), std::system_category(), "socket");
    _handle = static_cast<std::intptr_t>(s);
}

UdpSocket::~UdpSocket() {
    close();
}

void UdpSocket::set_non_blocking() {
    u_long on = 1;
    // FIONBIO with a nonzero value switches the socket to non-blocking mode.
    if (::ioctlsocket(static_cast<SOCKET>(_handle), FIONBIO, &on) != 0)
        throw std::system_error(WSAGetLastError(), std::system_category(), "ioctlsocket");
}

bool UdpSocket::send_to(std::uint32_t ipv4, std::uint16_t port, const void* data,
                        std::size_t size) noexcept {
    if (_handle < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(ipv4);
    // Winsock takes the buffer and the lengths as char and int and returns SOCKET_ERROR on
    // failure, so a failed send compares unequal to the size and gives false.
    const int sent = ::sendto(static_cast<SOCKET>(_handle), static_cast<const char*>(data),
                              static_cast<int>(size), 0, reinterpret_cast<const sockaddr*>(&to),
                              static_cast<int>(sizeof to));
    return sent == static_cast<int>(size);
}

void UdpSocket::close() noexcept {
    if (_handle < 0)
        return;
    ::closesocket(static_cast<SOCKET>(_handle));
    _handle = -1;
}

bool UdpSocket::is_open() const noexcept {
    return _handle >= 0;
}

std::optional<std::uint32_t> resolve_ipv4(const std::string& host) noexcept {
    // resolve_ipv4 is noexcept, so a failed WSAStartup is turned into none here rather than an
    // exception.
    try {
        ensure_winsock();
    } catch (...) {
        return std::nullopt;
    }
    in_addr a{};
    if (::inet_pton(AF_INET, host.c_str(), &a) == 1)
        return ntohl(a.s_addr);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res)
        return std::nullopt;
    const auto* sin = reinterpret_cast<const sockaddr_in*>(res->ai_addr);
    const std::uint32_t out = ntohl(sin->sin_addr.s_addr);
    ::freeaddrinfo(res);
    return out;
}

}  // namespace kelvora::platform
