#pragma once
// The support mail that carries a supplier's XML file with the faults its import found, and
// the reachability check the XML error window runs before offering it. Neither writes a log
// line; the mailbox password goes only to the SMTP server.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/KeyedList.h"
#include "platform/net/Smtp.h"

namespace dh {

struct TOrganization;
struct TProgramSettings;

// The mail as it is sent: From the support mailbox with the display name INN + " '" + name
// + "'", Reply-To and To the mailbox, subject "Err_XML " + INN, windows-1251 text lines
// (the heading, an empty line, " Поставщик " + supplier, an empty line, the fault lines) and,
// when `xmlFile` exists, the file attached under its own name. Raises net::SmtpError when
// the mailbox setting is no plain address or the existing file cannot be read.
net::MailMessage BuildErrXmlMail(const TOrganization &org, const TProgramSettings &settings,
                                 const std::string &xmlFile, const std::string &supplier,
                                 const std::vector<std::string> &errLines);

// Sends that mail through the server `SupportSmtpHost` ("host" or "host:port", port 25 when
// absent) as user `SupportMailbox` with `SupportMailPassword`, connect time-out 10 s.
// Raises net::SmtpError when it cannot be sent; the text is fit to show.
void SendErrXmlMail(const TOrganization &org, const TProgramSettings &settings, const std::string &xmlFile,
                    const std::string &supplier, const std::vector<std::string> &errLines);
void SendErrXmlMail(const TOrganization &org, const TProgramSettings &settings, const std::string &xmlFile,
                    const std::string &supplier, const TStringList *SLErrXML);

class IcmpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char *kIcmpBadAddress =
    "Function call inet_addr failed. The IP address is probably invalid.";
inline constexpr const char *kIcmpNoHandle = "Function call IcmpCreateFile failed.";

// One echo request with `data` to a dotted IPv4 `address`, waiting up to `timeoutMs`.
// Raises IcmpError(kIcmpBadAddress) for any other address text and IcmpError(kIcmpNoHandle)
// when no ICMP socket can be opened. An echo without answer raises nothing: the result is
// false then; true when the reply came, its payload in `replyBuffer` (cut to 540 - 28 bytes,
// what a 540-byte reply buffer holds after the reply header) when one is given.
bool IcmpPing(const std::string &address, std::string_view data, std::string *replyBuffer, int timeoutMs);

} // namespace dh
