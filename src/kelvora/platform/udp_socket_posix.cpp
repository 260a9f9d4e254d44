/*
 * POSIX side of UdpSocket and resolve_ipv4. The descriptor from socket() is kept in _handle, and
 * -1 marks a closed socket; send_to and is_open test for it and close sets it. resolve_ipv4 first
 * tries the text as a dotted literal, then asks getaddrinfo and takes its first IPv4 answer.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "kelvora/platform/udp_socket.h"

namespace kelvora::platform {

UdpSocket::UdpSocket() {
    // SOCK_CLOEXEC keeps the descriptor from passing to programs started through exec.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "socket");
    _handle = fd;
}

UdpSocket::~UdpSocket() {
    close();
}

void UdpSocket::set_non_blocking() {
    const int fd = static_cast<int>(_handle);
    const int flags = ::fcntl(fd, F_GETFL, 0);
    // The flags are read first so that adding O_NONBLOCK keeps the others. On a closed socket
    // fcntl gets -1, fails, and this throws.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        throw std::system_error(errno, std::generic_category(), "fcntl");
}

bool UdpSocket::send_to(std::uint32_t ipv4, std::uint16_t port, const void* data,
                        std::size_t size) noexcept {
    if (_handle < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(ipv4);
    // MSG_NOSIGNAL keeps a failing send from raising SIGPIPE, whether or not that signal is
    // ignored.
    const auto sent = ::sendto(static_cast<int>(_handle), data, size, MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // A failed send (-1) and a short send both give false.
    return sent == static_cast<ssize_t>(size);
}

void UdpSocket::close() noexcept {
    if (_handle < 0)
        return;
    ::close(static_cast<int>(_handle));
    _handle = -1;
}

bool UdpSocket::is_open() const noexcept {
    return _handle >= 0;
}

std::optional<std::uint32_t> resolve_ipv4(const std::string& host) noexcept {
    in_addr a{};
    if (::inet_pton(AF_INET, host.c_str(), &a) == 1)
        return ntohl(a.s_addr);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    // A lookup error or an empty answer both give none.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res)
        return std::nullopt;
    // Only the first address is used; with ai_family set to AF_INET it is a sockaddr_in.
    const auto* sin = reinterpret_cast<const sockaddr_in*>(res->ai_addr);
    const std::uint32_t out = ntohl(sin->sin_addr.s_addr);
    ::freeaddrinfo(res);
    return out;
}

}  // namespace kelvora::platform
