/*
 * Builds a support mail around a faulty supplier file and sends it over SMTP; separately, sends
 * one ICMP echo. The mail path runs one way: the list overload copies its lines into a vector, and
 * the vector overload builds the whole message before it reads the server setting and connects, so
 * a bad mailbox or an unreadable file is reported before any network traffic. Failures leave as
 * exceptions, net::SmtpError for the mail and IcmpError for the echo.
 */
#include "exchange/SupportMail.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/GlobalConst.h"
#include "core/ProgramSettings.h"
#include "platform/net/Icmp.h"

namespace dh {

namespace {

constexpr int kSmtpPort = 25;
constexpr int kConnectTimeoutMs = 10000;
// Together with the next constant this caps the payload handed back at 540 - 28 = 512 bytes.
constexpr std::size_t kReplyBufferSize = 540;
constexpr std::size_t kReplyHeaderSize = 28; // what the reply record takes before the data

} // namespace

net::MailMessage BuildErrXmlMail(const TOrganization &org, const TProgramSettings &settings,
                                 const std::string &xmlFile, const std::string &supplier,
                                 const std::vector<std::string> &errLines) {
    const std::string &mailbox = settings.SupportMailbox;
    if (!net::IsPlainMailAddress(mailbox))
        throw net::SmtpError("Неверный адрес почтового ящика поддержки: " + net::CleanHeaderText(mailbox));

    net::MailMessage m;
    m.charset = "windows-1251";
    m.fromName = org.Inn + " '" + org.SelfName + "'";
    m.fromAddress = mailbox;
    m.replyTo = mailbox;
    m.to = {mailbox};
    m.subject = "Err_XML " + org.Inn;
    m.bodyLines = {"'" + org.SelfName + "' ИНН " + org.Inn, "", " Поставщик " + supplier, ""};
    m.bodyLines.insert(m.bodyLines.end(), errLines.begin(), errLines.end());

    std::error_code ec;
    // An empty path, a missing file or a folder is no failure: the mail then goes without an
    // attachment. With the error_code overload a failed query counts as "not a file" instead of
    // throwing.
    if (!xmlFile.empty() && std::filesystem::is_regular_file(xmlFile, ec)) {
        std::ifstream in(xmlFile, std::ios::binary);
        std::string bytes;
        if (in.is_open())
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in.is_open() || in.bad())
            throw net::SmtpError("Не удалось прочитать файл " + xmlFile);
        // Only the last path component is used, so "in/a.xml" is attached as "a.xml". The bytes
        // were read in binary and are passed on unconverted, hence a charset of their own beside
        // the windows-1251 body.
        m.attachments.push_back({std::filesystem::path(xmlFile).filename().string(),
                                 "text/plain; charset=\"UTF-8\"", std::move(bytes)});
    }
    return m;
}

void SendErrXmlMail(const TOrganization &org, const TProgramSettings &settings, const std::string &xmlFile,
                    const std::string &supplier, const std::vector<std::string> &errLines) {
    net::MailMessage mail = BuildErrXmlMail(org, settings, xmlFile, supplier, errLines);
    net::SmtpSettings smtp;
    if (!ParseHostPort(settings.SupportSmtpHost, kSmtpPort, smtp.host, smtp.port))
        throw net::SmtpError("Неверный адрес почтового сервера: " +
                             net::CleanHeaderText(settings.SupportSmtpHost));
    smtp.user = settings.SupportMailbox;
    smtp.password = settings.SupportMailPassword;
    smtp.connectTimeoutMs = kConnectTimeoutMs;
    net::SendMail(smtp, mail);
}

void SendErrXmlMail(const TOrganization &org, const TProgramSettings &settings, const std::string &xmlFile,
                    const std::string &supplier, const TStringList *SLErrXML) {
    std::vector<std::string> lines;
    // A null list still sends the mail, with its heading and no fault lines.
    if (SLErrXML)
        for (int i = 0; i < SLErrXML->Count(); ++i)
            lines.push_back(SLErrXML->Strings(i));
    SendErrXmlMail(org, settings, xmlFile, supplier, lines);
}

bool IcmpPing(const std::string &address, std::string_view data, std::string *replyBuffer, int timeoutMs) {
    auto ip = net::ParseIPv4(address);
    if (!ip)
        throw IcmpError(kIcmpBadAddress);
    net::IcmpReply reply;
    // False here is the failure to open a socket. An echo that merely got no answer takes the
    // other path and shows only in reply.answered.
    if (!net::IcmpEcho(*ip, data, timeoutMs, reply))
        throw IcmpError(kIcmpNoHandle);
    if (replyBuffer) {
        // Cleared even without an answer, so the caller cannot mistake an earlier payload for this
        // one.
        replyBuffer->clear();
        if (reply.answered)
            *replyBuffer = reply.data.substr(0, kReplyBufferSize - kReplyHeaderSize);
    }
    return reply.answered;
}

} // namespace dh
