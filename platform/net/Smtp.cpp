/*
 * Composes a MIME message and hands it to an SMTP server through libcurl. SendMail builds the
 * complete text with BuildMimeMessage first, so a bad address or charset is refused before any
 * connection, and ReadBody then feeds that text to the transfer. The message consists of headers,
 * a quoted-printable text part and one base64 part per attachment. Names, subject and file names
 * lose their control characters in CleanHeaderText, so they cannot start a header line of their
 * own. Failures are thrown as SmtpError.
 */
#include "platform/net/Smtp.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>

#include <curl/curl.h>
#include <iconv.h>

namespace dh::net {

namespace {

// The characters a header line should hold at most, its CR LF not counted; no line may
// pass 998.
constexpr std::size_t kLineRoom = 78;

bool IsAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool SameAscii(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return low(x) == low(y);
           });
}

// UTF-8 to windows-1251, '?' for a character the code page lacks. iconv directly: this
// layer sits below the text layer and must not need it.
std::string Utf8ToCp1251Lossy(std::string_view utf8) {
    iconv_t cd = ::iconv_open("WINDOWS-1251", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw SmtpError("Нет перекодировки в windows-1251");
    std::string out;
    char buf[256];
    char *in = const_cast<char *>(utf8.data());
    std::size_t inLeft = utf8.size();
    while (inLeft > 0) {
        char *o = buf;
        std::size_t oLeft = sizeof buf;
        // iconv moves in and inLeft itself. E2BIG just says that buf is full, so the next round
        // goes on where this one stopped; other errors leave in at the sequence it could not
        // convert.
        std::size_t rc = ::iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, static_cast<std::size_t>(o - buf));
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // Skip the whole offending (or broken) UTF-8 sequence.
            out.push_back('?');
            // The lead byte and the 10xxxxxx bytes after it go together, so E6 97 A5, which the
            // code page lacks, gives one '?' and not three. Starting from 1 guarantees progress on
            // a stray byte.
            std::size_t skip = 1;
            while (skip < inLeft && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80)
                ++skip;
            in += skip;
            inLeft -= skip;
        }
    }
    ::iconv_close(cd);
    return out;
}

std::string ToCharset(std::string_view utf8, const std::string &charset) {
    if (SameAscii(charset, "windows-1251"))
        return Utf8ToCp1251Lossy(utf8);
    if (SameAscii(charset, "UTF-8"))
        return std::string(utf8);
    throw SmtpError("Неизвестная кодировка письма: " + CleanHeaderText(charset));
}

// RFC 5322 date in English whatever the process locale says.
std::string MailDate() {
    static const char *days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // Minutes east of UTC, split into sign and size so that the divisions below work on a positive
    // number: -12600 seconds gives '-' and 210, printed as -0330.
    long offset = local.tm_gmtoff / 60;
    char sign = offset < 0 ? '-' : '+';
    offset = offset < 0 ? -offset : offset;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[local.tm_wday],
                  local.tm_mday, months[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec, sign, offset / 60, offset % 60);
    return buf;
}

std::string RandomBoundary() {
    std::random_device rd;
    static const char *digits = "0123456789abcdef";
    // The "=_" start cannot occur in the encoded parts: quoted-printable follows '=' with hex
    // digits or a line break, and '_' is not in the base64 alphabet. The 24 digits add 96 random
    // bits.
    std::string out = "=_dh_";
    for (int i = 0; i < 24; ++i)
        out.push_back(digits[rd() & 15]);
    return out;
}

// `clean` (UTF-8 without control characters) as RFC 2047 "B" encoded words of `charset`,
// folded as EncodeHeaderText tells.
std::string EncodedWords(const std::string &clean, const std::string &charset, std::size_t column) {
    // Converted before cutting, so the limits count bytes of the target set. For windows-1251 the
    // prefix takes 17 characters, so room is (75 - 17 - 2) / 4 * 3 = 42; after "Subject: ", column
    // 9, first is (78 - 9 - 17 - 2) / 4 * 3 = 36.
    std::string bytes = ToCharset(clean, charset);
    std::string prefix = "=?" + charset + "?B?";
    // Whole characters per word: 3-byte groups keep base64 free of padding inside a word,
    // and a UTF-8 sequence is never split between words.
    const std::size_t room = (75 - prefix.size() - 2) / 4 * 3;
    // The first word shares its line with the header name (78 characters a line at most).
    std::size_t first =
        column + 75 <= 78
            ? room
            : std::max<std::size_t>(3, (78 - std::min<std::size_t>(column, 60) - prefix.size() - 2) / 4 * 3);
    std::string out;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t n = std::min(pos == 0 ? first : room, bytes.size() - pos);
        // A continuation byte right after the cut means that the cut falls inside a character, so
        // n moves back to its start: 45 bytes of two-byte letters become 44. windows-1251 is left
        // out because bytes 0x80 to 0xBF are no continuation bytes there.
        if (!SameAscii(charset, "windows-1251"))
            while (n > 0 && pos + n < bytes.size() &&
                   (static_cast<unsigned char>(bytes[pos + n]) & 0xC0) == 0x80)
                --n;
        // Mail readers drop the break and space between two encoded words, so the text joins
        // without a gap.
        if (!out.empty())
            out += "\r\n ";
        out += prefix + Base64(std::string_view(bytes).substr(pos, n), 0) + "?=";
        pos += n;
    }
    return out;
}

// A display name and address as the value of a header `column` characters into its line:
// a quoted name while the whole fits one line, else the name's encoded words, with the
// address on a line of its own when the last word leaves it no room.
std::string Mailbox(const std::string &name, const std::string &address, const std::string &charset,
                    std::size_t column) {
    std::string clean = CleanHeaderText(name);
    if (clean.empty())
        return address;
    const std::string angle = "<" + address + ">";
    if (IsAscii(clean)) {
        // Quote and backslash would end or alter the quoted text, so they are escaped. A result
        // too long for the line is dropped for encoded words, which can be folded.
        std::string quoted = "\"";
        for (char c : clean) {
            if (c == '"' || c == '\\')
                quoted.push_back('\\');
            quoted.push_back(c);
        }
        quoted += "\"";
        if (column + quoted.size() + 1 + angle.size() <= kLineRoom)
            return quoted + " " + angle;
    }
    std::string shown = EncodedWords(clean, charset, column);
    const std::size_t lineStart = shown.rfind("\r\n");
    // The length of the line the last word ends on. A 10-byte windows-1251 name makes a word of 17
    // + 16 + 2 = 35, ending at 41 after "From: ". An address of 20 characters then ends at 41 + 1
    // + 22 = 64 and stays; one of 40 would end at 84 and moves down.
    const std::size_t last =
        lineStart == std::string::npos ? column + shown.size() : shown.size() - lineStart - 2;
    return shown + (last + 1 + angle.size() <= kLineRoom ? " " : "\r\n ") + angle;
}

// filename parameter: quoted ASCII, or RFC 2231 percent-encoded UTF-8.
std::string FileNameParam(const std::string &param, const std::string &fileName) {
    std::string clean = CleanHeaderText(fileName);
    bool plain = IsAscii(clean) && clean.find_first_of("\"\\") == std::string::npos;
    if (plain)
        return param + "=\"" + clean + "\"";
    static const char *digits = "0123456789ABCDEF";
    std::string out = param + "*=UTF-8''";
    // Letters, digits and the listed marks stay; the rest goes byte by byte, so the letter D0 B0
    // becomes %D0%B0. Zero is excluded because strchr would match its own terminator.
    for (unsigned char c : clean) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
            (c < 0x80 && c != 0 && std::strchr("!#$&+-.^_`|~", c)))
            out.push_back(static_cast<char>(c));
        else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

void CheckAddress(const std::string &address, const char *what) {
    if (!IsPlainMailAddress(address))
        throw SmtpError(std::string("Неверный адрес почты (") + what + "): " + CleanHeaderText(address));
}

// The read callback for libcurl. user holds the text and the count of bytes already given;
// returning 0 once nothing is left tells libcurl that the message is complete.
size_t ReadBody(char *buffer, size_t size, size_t count, void *user) {
    auto *source = static_cast<std::pair<const std::string *, size_t> *>(user);
    size_t left = source->first->size() - source->second;
    size_t n = std::min(left, size * count);
    std::memcpy(buffer, source->first->data() + source->second, n);
    source->second += n;
    return n;
}

std::string WithoutSecret(std::string text, const std::string &secret) {
    if (secret.empty())
        return text;
    for (std::size_t at; (at = text.find(secret)) != std::string::npos;)
        text.replace(at, secret.size(), "***");
    return text;
}

} // namespace

// Strict because accepted addresses go unescaped into header lines and between the angle brackets
// of the envelope. "a@b" passes; "@b", "a@" and "a@b@c" do not. The test for c <= 0x20 comes
// first, so strchr is not given a zero byte, which it would match.
bool IsPlainMailAddress(std::string_view address) {
    if (address.empty() || address.size() > 254)
        return false;
    for (unsigned char c : address)
        if (c <= 0x20 || c >= 0x7f || std::strchr("\"<>()[]\\,;:", c))
            return false;
    std::size_t at = address.find('@');
    return at != std::string_view::npos && at > 0 && at + 1 < address.size() &&
           address.find('@', at + 1) == std::string_view::npos;
}

// Drops bytes instead of replacing them: "a\r\nb" becomes "ab". Bytes from 0x80 up stay, so UTF-8
// sequences come through whole.
std::string CleanHeaderText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text)
        if (c >= 0x20 && c != 0x7f)
            out.push_back(static_cast<char>(c));
    return out;
}

// After "Subject: ", column 9, an ASCII text of 69 characters just fits into 78 and stays as it
// is; one of 70 becomes encoded words.
std::string EncodeHeaderText(std::string_view text, const std::string &charset, std::size_t column) {
    std::string clean = CleanHeaderText(text);
    if (IsAscii(clean) && column + clean.size() <= kLineRoom)
        return clean;
    return EncodedWords(clean, charset, column);
}

// Three bytes become four characters: "Man" gives TWFu, "Ma" gives TWE= and "M" gives TQ==. A
// lineLength of 0 means no breaks.
std::string Base64(std::string_view bytes, std::size_t lineLength) {
    static const char *table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t column = 0;
    auto put = [&](char c) {
        // The break is written before the next character, not after a full line, so the output
        // does not end in a line break.
        if (lineLength && column == lineLength) {
            out += "\r\n";
            column = 0;
        }
        out.push_back(c);
        ++column;
    };
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        put(table[(v >> 18) & 63]);
        put(table[(v >> 12) & 63]);
        put(table[(v >> 6) & 63]);
        put(table[v & 63]);
    }
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        put(table[(v >> 18) & 63]);
        put(table[(v >> 12) & 63]);
        put(i + 1 < bytes.size() ? table[(v >> 6) & 63] : '=');
        put('=');
    }
    return out;
}

// Expects bytes already in the target charset. "a \r\n" gives "a=20\r\n", '=' gives =3D, and a CR
// or LF outside a pair gives =0D or =0A, no longer a line break.
std::string QuotedPrintable(std::string_view text) {
    static const char *digits = "0123456789ABCDEF";
    std::string out;
    std::size_t column = 0;
    auto emit = [&](std::string piece) {
        // 75 leaves room for the '=' of the soft break within 76 characters. Pieces come whole, so
        // an =XX is not split. The dot test has to follow, because the break may just have put the
        // dot at the start of a line.
        if (column + piece.size() > 75) {
            out += "=\r\n";
            column = 0;
        }
        // A dot opening a line, after a soft break too, is encoded, so that no relay can
        // take it for the end of data.
        if (column == 0 && piece == ".")
            piece = "=2E";
        out += piece;
        column += piece.size();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "\r\n";
            column = 0;
            ++i;
            continue;
        }
        // Blanks at the end of a line can be lost on the way, so a last space or tab is encoded.
        bool atLineEnd = i + 1 == text.size() || text[i + 1] == '\r';
        bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !atLineEnd);
        if (literal)
            emit(std::string(1, static_cast<char>(c)));
        else
            emit(std::string{'=', digits[c >> 4], digits[c & 15]});
    }
    return out;
}

// Nests a multipart/alternative with the one text part inside a multipart/mixed that also holds
// the attachments. The addresses are checked first because Reply-To and To are written as they
// stand. An empty boundary is replaced by a random one.
std::string BuildMimeMessage(const MailMessage &message, const std::string &boundary) {
    CheckAddress(message.fromAddress, "From");
    if (!message.replyTo.empty())
        CheckAddress(message.replyTo, "Reply-To");
    if (message.to.empty())
        throw SmtpError("Нет адреса получателя письма");
    for (const std::string &to : message.to)
        CheckAddress(to, "To");
    const std::string &cs = message.charset;
    ToCharset("", cs); // refuses an unknown set before anything is built

    std::string outer = boundary.empty() ? RandomBoundary() : boundary;
    std::string inner = outer + "_alt";
    std::string m;
    m += "From: " + Mailbox(message.fromName, message.fromAddress, cs, std::strlen("From: ")) + "\r\n";
    if (!message.replyTo.empty())
        m += "Reply-To: " + message.replyTo + "\r\n";
    m += "To: ";
    for (std::size_t i = 0; i < message.to.size(); ++i)
        m += (i ? ", " : "") + message.to[i];
    m += "\r\n";
    m += "Subject: " + EncodeHeaderText(message.subject, cs, std::strlen("Subject: ")) + "\r\n";
    m += "Date: " + MailDate() + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: multipart/mixed; boundary=\"" + outer + "\"\r\n";
    m += "\r\n";
    m += "This is a multi-part message in MIME format.\r\n";

    m += "\r\n--" + outer + "\r\n";
    m += "Content-Type: multipart/alternative; boundary=\"" + inner + "\"\r\n\r\n";
    m += "--" + inner + "\r\n";
    m += "Content-Type: text/plain; charset=\"" + cs + "\"\r\n";
    m += "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    std::string body;
    for (const std::string &line : message.bodyLines) {
        // A line break inside an entry stays a line break, written the one way mail knows.
        std::string one;
        // QuotedPrintable keeps just the CR LF pair as a break, so a lone CR or LF is turned into
        // one. "a\nb" and "a\r\nb" give the same two lines; the extra step of i keeps a pair from
        // counting twice.
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\r' || line[i] == '\n') {
                one += "\r\n";
                if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n')
                    ++i;
            } else {
                one.push_back(line[i]);
            }
        }
        body += one + "\r\n";
    }
    m += QuotedPrintable(ToCharset(body, cs));
    if (!body.empty() && m.compare(m.size() - 2, 2, "\r\n") != 0)
        m += "\r\n";
    // The CR LF in front of a delimiter belongs to the delimiter, not to the part above it.
    m += "\r\n--" + inner + "--\r\n";

    for (const MailAttachment &a : message.attachments) {
        std::string type =
            CleanHeaderText(a.contentType.empty() ? "application/octet-stream" : a.contentType);
        m += "\r\n--" + outer + "\r\n";
        m += "Content-Type: " + type + ";\r\n\t" + FileNameParam("name", a.fileName) + "\r\n";
        m += "Content-Transfer-Encoding: base64\r\n";
        m += "Content-Disposition: attachment;\r\n\t" + FileNameParam("filename", a.fileName) + "\r\n\r\n";
        m += Base64(a.bytes) + "\r\n";
    }
    m += "\r\n--" + outer + "--\r\n";
    return m;
}

void SendMail(const SmtpSettings &settings, const MailMessage &message) {
    std::string data = BuildMimeMessage(message);
    std::string host = CleanHeaderText(settings.host);
    // These characters would change how the URL built below is split. An IPv6 address is expected
    // bare, since its brackets are added there.
    if (host.empty() || host.find_first_of(" /?#@[]") != std::string::npos || settings.port < 1 ||
        settings.port > 65535)
        throw SmtpError("Неверный адрес почтового сервера: " + host);

    // Initialised once per process, by the first call that gets here; a failure is remembered, so
    // later calls throw too.
    static const bool ready = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    if (!ready)
        throw SmtpError("Не удалось подготовить отправку почты");
    std::unique_ptr<CURL, void (*)(CURL *)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        throw SmtpError("Не удалось подготовить отправку почты");
    CURL *c = curl.get();

    // A colon marks an IPv6 address, which needs brackets to keep its colons apart from the port:
    // ::1 with port 25 becomes [::1]:25.
    std::string url = "smtp://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                      std::to_string(settings.port);
    char errorText[CURL_ERROR_SIZE] = {};
    std::string from = "<" + message.fromAddress + ">";
    curl_slist *rcpt = nullptr;
    for (const std::string &to : message.to)
        rcpt = curl_slist_append(rcpt, ("<" + to + ">").c_str());
    // Frees the list on every way out from here. libcurl copies neither it nor errorText and
    // source, so all three have to outlive curl_easy_perform.
    std::unique_ptr<curl_slist, void (*)(curl_slist *)> rcptGuard(rcpt, curl_slist_free_all);
    std::pair<const std::string *, size_t> source{&data, 0};

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // curl_easy_setopt is variadic and reads a long for the numeric options here, so other types
    // have to be cast.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeoutMs));
    if (settings.totalTimeoutMs > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.totalTimeoutMs));
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_NONE));
    if (!settings.user.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, settings.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, settings.password.c_str());
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadBody);
    curl_easy_setopt(c, CURLOPT_READDATA, &source);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(data.size()));

    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        std::string detail = errorText[0] ? errorText : curl_easy_strerror(rc);
        std::string lead = rc == CURLE_LOGIN_DENIED ? "Почтовый сервер отклонил имя или пароль"
                           : (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
                              rc == CURLE_OPERATION_TIMEDOUT)
                               ? "Не удалось подключиться к почтовому серверу " + host
                               : std::string("Не удалось отправить письмо");
        throw SmtpError(WithoutSecret(lead + ": " + detail, settings.password));
    }
}

} // namespace dh::net
