#pragma once
// The reachability check of the XML error window: one echo to the maker's web host, then
// IcmpPing to the setting PingAddress. Host names are resolved to an address first, so the
// check works with a name in the setting as well as with a dotted address.
#include <string>

namespace dh {

// The maker's web host the error window echoes first.
inline constexpr const char* kMakerWebHost = "dravenholt.ru";
inline constexpr int kSupportPingTimeoutMs = 5000;

struct TReachResult {
    bool Reachable = false;  // neither step raised: the file may be offered for mailing
    int TimePing = -1;       // round trip of the web host's echo reply, ms (-1 without one)
    std::string Message;     // why not, in the window's words (empty when reachable)
};

inline constexpr const char* kReachNoAddress = "Сервер поддержки недоступен: не удалось определить адрес ";
inline constexpr const char* kReachNoIcmp = "Проверка связи с сервером поддержки невозможна: нет доступа к ICMP";
inline constexpr const char* kReachFailed = "Сервер поддержки недоступен: ";

// A name resolved to its dotted IPv4 address; an address text returned as it is; empty
// when the name does not resolve.
std::string ResolvePingAddress(const std::string& host);

TReachResult CheckSupportReachability(const std::string& webHost, const std::string& pingAddress,
                                      int timeoutMs = kSupportPingTimeoutMs);

} // namespace dh
