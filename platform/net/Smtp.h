#pragma once
// Outgoing mail: a MIME message built here and handed to an SMTP server through libcurl
// (plain connection, AUTH with user name and password by whatever mechanism the server
// offers). Texts are UTF-8 on the way in; the message's own character set is chosen by the
// caller (windows-1251 for the support mail) and every non-ASCII header text is written
// as RFC 2047 encoded words of that set. No header value can carry a line break: CR, LF
// and other control characters are dropped from every header text before it is written.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dh::net {

class SmtpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MailAttachment {
    std::string fileName;    // shown to the receiver (no folder part)
    std::string contentType; // e.g. "text/plain; charset=\"UTF-8\""
    std::string bytes;       // sent base64-encoded, unchanged
};

struct MailMessage {
    std::string charset = "windows-1251"; // of the headers and the text part
    std::string fromName;                 // display name, may be empty
    std::string fromAddress;
    std::string replyTo; // empty: no Reply-To header
    std::vector<std::string> to;
    std::string subject;
    std::vector<std::string> bodyLines; // the text part, one entry per line
    std::vector<MailAttachment> attachments;
};

struct SmtpSettings {
    std::string host; // name or address; an IPv6 address without brackets
    int port = 25;
    std::string user; // empty: no AUTH
    std::string password;
    int connectTimeoutMs = 10000;
    int totalTimeoutMs = 120000; // the whole conversation, so a stalled server cannot hang us
};

// True for a plain mailbox address "local@domain": printable ASCII without blanks, quotes,
// angle brackets or control characters, exactly one "@" with text on both sides.
bool IsPlainMailAddress(std::string_view address);

// Header text with CR, LF, NUL and the other control characters removed.
std::string CleanHeaderText(std::string_view text);

// `text` (UTF-8) as a header value: unchanged when it is printable ASCII that fits its
// line (78 characters), else RFC 2047 "B" encoded words of `charset` (characters the set
// lacks become '?'), folded so that no encoded word passes 75 characters and no line 78;
// `column` is where the text starts on the header's first line. Only "windows-1251" and
// "UTF-8" are known sets.
std::string EncodeHeaderText(std::string_view text, const std::string &charset, std::size_t column = 0);

std::string Base64(std::string_view bytes, std::size_t lineLength = 76);
// Quoted-printable with CR LF line ends; `text` lines are separated by CR LF already. A
// dot that would open a line is written as "=2E".
std::string QuotedPrintable(std::string_view text);

// The whole message with CR LF line ends: headers, a multipart/mixed body whose first part
// is a multipart/alternative holding the text/plain part, then the attachments. `boundary`
// empty: one is made from random bytes. Raises SmtpError for an address that is not plain
// (IsPlainMailAddress) or a character set this layer does not know.
std::string BuildMimeMessage(const MailMessage &message, const std::string &boundary = {});

// Connects, authenticates, sends the message to every recipient and disconnects. Raises
// SmtpError with a text fit to show; the text never holds the password.
void SendMail(const SmtpSettings &settings, const MailMessage &message);

} // namespace dh::net
