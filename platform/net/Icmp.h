#pragma once
// One ICMP echo request and its reply, IPv4 only. A raw socket is used when the process may
// open one; otherwise the unprivileged datagram ICMP socket (allowed for the groups in
// net.ipv4.ping_group_range). Only this layer touches those sockets.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dh::net {

struct IcmpReply {
    bool answered = false; // an echo reply to our request came within the time-out
    int roundTripMs = -1;
    std::string data; // the reply's payload
};

// The IPv4 address of a dotted text "a.b.c.d" (network byte order); nothing for any other
// text, the shorthand forms of inet_aton ("127.1", "0x7f.1") included.
std::optional<std::uint32_t> ParseIPv4(std::string_view dotted);

// The first IPv4 address of a host name (or of a dotted text), through the system's resolver
// (hosts file, then DNS); nothing when the name does not resolve.
std::optional<std::uint32_t> ResolveIPv4(const std::string &host);

// Which socket kinds may be tried: the program always tries both; tests pin one.
enum class IcmpSocketKind { Any, RawOnly, DatagramOnly };

// True when an ICMP socket of the given kind can be opened here.
bool IcmpAvailable(IcmpSocketKind kind = IcmpSocketKind::Any);

// Sends one echo request carrying `data` to `address` (network byte order) and waits up to
// `timeoutMs` for its reply. False when no ICMP socket can be opened; true otherwise, with
// `reply.answered` telling whether the reply came (a request the local stack refuses to send,
// such as one to a broadcast address, counts as sent and unanswered).
bool IcmpEcho(std::uint32_t address, std::string_view data, int timeoutMs, IcmpReply &reply,
              IcmpSocketKind kind = IcmpSocketKind::Any);

} // namespace dh::net
