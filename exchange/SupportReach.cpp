/*
 * Resolves and echoes two hosts in turn and stops at the first step that cannot be carried out,
 * leaving its reason in Message. A silent host does not stop it: Reachable says that the steps
 * ran, while TimePing alone shows whether the first host answered.
 */
#include "exchange/SupportReach.h"

#include <arpa/inet.h>

#include "exchange/SupportMail.h"
#include "platform/net/Icmp.h"

namespace dh {

std::string ResolvePingAddress(const std::string& host) {
    if (net::ParseIPv4(host)) return host;
    const auto ip = net::ResolveIPv4(host);
    if (!ip) return {};
    in_addr a{};
    a.s_addr = *ip;
    char buf[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &a, buf, sizeof buf)) return {};
    return buf;
}

TReachResult CheckSupportReachability(const std::string& webHost, const std::string& pingAddress, int timeoutMs) {
    TReachResult r;
    const std::string web = ResolvePingAddress(webHost);
    if (web.empty()) {
        r.Message = kReachNoAddress + webHost;
        return r;
    }
    net::IcmpReply reply;
    // The dereference relies on ResolvePingAddress giving either text ParseIPv4 accepted or
    // inet_ntop's dotted form; the empty result has already returned.
    if (!net::IcmpEcho(*net::ParseIPv4(web), {}, timeoutMs, reply)) {
        r.Message = kReachNoIcmp;
        return r;
    }
    if (reply.answered) r.TimePing = reply.roundTripMs;
    const std::string ping = ResolvePingAddress(pingAddress);
    if (ping.empty()) {
        r.Message = kReachNoAddress + pingAddress;
        return r;
    }
    try {
        IcmpPing(ping, {}, nullptr, timeoutMs);
    } catch (const IcmpError& e) {
        // Wrapping what() in a std::string compares the texts; two bare char pointers would
        // compare addresses.
        r.Message = std::string(e.what()) == kIcmpNoHandle ? std::string(kReachNoIcmp) : kReachFailed + std::string(e.what());
        return r;
    }
    r.Reachable = true;
    return r;
}

} // namespace dh
