/*
 * Builds an ICMP echo request by hand, sends it and picks its answer out of whatever else arrives
 * on the socket. IcmpEcho opens a fresh Socket, fills the header, adds the Checksum, then polls
 * and reads until a reply matches or the time runs out. Whether the socket came out raw decides
 * how a received packet is parsed and matched. nextSequence is the one piece of state shared
 * between calls.
 */
#include "platform/net/Icmp.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dh::net {

namespace {

// Owns one descriptor and closes it at scope exit, so the many early returns in IcmpEcho need no
// cleanup. Copying is deleted because two owners would close the same descriptor twice.
class Socket {
public:
    explicit Socket(IcmpSocketKind kind) {
        if (kind != IcmpSocketKind::DatagramOnly) {
            fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
            if (fd_ >= 0) {
                raw_ = true;
                return;
            }
        }
        // Reached when raw was skipped or refused. If nothing opens, fd_ is left negative, which
        // IcmpAvailable and IcmpEcho test.
        if (kind != IcmpSocketKind::RawOnly)
            fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    }
    ~Socket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    int fd() const { return fd_; }
    bool raw() const { return raw_; }

private:
    int fd_ = -1;
    bool raw_ = false;
};

// A one's complement sum of big-endian 16-bit words. The bytes 08 00 00 00 12 34 00 01 add up to
// 0x1a35, so the result is 0xe5ca.
std::uint16_t Checksum(const unsigned char *p, std::size_t n) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < n; i += 2)
        sum += (p[i] << 8) | p[i + 1];
    if (n & 1)
        sum += p[n - 1] << 8;
    // Carries above 16 bits are added back in; one pass can make a new carry, hence the loop.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// Atomic so that echoes running at once in several threads get different numbers; it wraps from
// 65535 to 0.
std::atomic<std::uint16_t> nextSequence{1};

} // namespace

std::optional<std::uint32_t> ParseIPv4(std::string_view dotted) {
    // inet_pton takes exactly four decimal parts, unlike inet_addr.
    if (dotted.empty() || dotted.size() > 15)
        return std::nullopt;
    // inet_pton needs a terminated string, which a string_view does not promise.
    std::string text(dotted);
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1)
        return std::nullopt;
    return a.s_addr;
}

std::optional<std::uint32_t> ResolveIPv4(const std::string &host) {
    if (host.empty())
        return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_RAW;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    std::uint32_t a = reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return a;
}

bool IcmpAvailable(IcmpSocketKind kind) {
    Socket s(kind);
    return s.fd() >= 0;
}

bool IcmpEcho(std::uint32_t address, std::string_view data, int timeoutMs, IcmpReply &reply,
              IcmpSocketKind kind) {
    reply = IcmpReply{};
    Socket s(kind);
    if (s.fd() < 0)
        return false;

    const std::uint16_t id = static_cast<std::uint16_t>(::getpid() & 0xffff);
    const std::uint16_t seq = nextSequence++;
    std::string packet(8 + data.size(), '\0');
    auto *p = reinterpret_cast<unsigned char *>(packet.data());
    // The code in p[1] and the checksum in p[2] and p[3] are still zero from the string's fill;
    // the sum has to be taken over a zero checksum field. Process 70000 gives id 4464, stored as
    // 0x11 0x70.
    p[0] = ICMP_ECHO;
    p[4] = id >> 8;
    p[5] = id & 0xff;
    p[6] = seq >> 8;
    p[7] = seq & 0xff;
    if (!data.empty()) std::memcpy(p + 8, data.data(), data.size());
    std::uint16_t sum = Checksum(p, packet.size());
    p[2] = sum >> 8;
    p[3] = sum & 0xff;

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    auto start = std::chrono::steady_clock::now();
    if (::sendto(s.fd(), packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) < 0)
        return true; // no route, refused broadcast...: an echo that got no answer

    // The end is fixed once, so unrelated packets and interrupted polls use up the same allowance
    // instead of renewing it.
    auto until = start + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    unsigned char buf[65536];
    for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() < 0)
            return true;
        pollfd pfd{s.fd(), POLLIN, 0};
        int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return true;
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        ssize_t n = ::recvfrom(s.fd(), buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
        if (n < 0)
            continue;
        const unsigned char *icmp = buf;
        std::size_t len = static_cast<std::size_t>(n);
        if (s.raw()) {
            // A raw socket sees every ICMP packet of the host, the IP header first.
            if (len < 20)
                continue;
            // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes, and more when
            // options follow.
            std::size_t ihl = static_cast<std::size_t>(buf[0] & 0x0f) * 4;
            if (ihl < 20 || len < ihl)
                continue;
            icmp += ihl;
            len -= ihl;
        }
        if (len < 8 || icmp[0] != ICMP_ECHOREPLY || from.sin_addr.s_addr != address)
            continue;
        std::uint16_t rSeq = static_cast<std::uint16_t>((icmp[6] << 8) | icmp[7]);
        std::uint16_t rId = static_cast<std::uint16_t>((icmp[4] << 8) | icmp[5]);
        // The datagram socket's kernel puts its own identifier in and filters by it.
        if (rSeq != seq || (s.raw() && rId != id))
            continue;
        reply.answered = true;
        reply.roundTripMs = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count());
        reply.data.assign(reinterpret_cast<const char *>(icmp + 8), len - 8);
        return true;
    }
}

} // namespace dh::net
