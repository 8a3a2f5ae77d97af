/*
 * Keeps the exchange's messages as finished lines and calls OnChanged after each change. Text is
 * cleaned and registered secrets are masked before it is stored; stored lines are not gone over
 * again, so secrets must be registered before the first text that may contain them.
 */
#include "exchange/ExchangeLog.h"

#include "core/DateTime.h"
#include "core/FormatSettings.h"
#include "core/ProgramSettings.h"
#include "platform/text/Text.h"

namespace dh {

// The conversion comes first, so the secrets are searched for in UTF-8 text. Line breaks and zero
// bytes become blanks, which keeps each message on one line.
std::string TExchangeLog::Clean(const std::string &text) const {
    // Server replies go into the log as they came; bytes that are not UTF-8 are taken as
    // the ANSI code page so the list never shows broken text.
    std::string out = text::IsValidUtf8(text) ? text : text::Cp1251ToUtf8(text);
    for (char &c : out)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    for (const std::string &secret : secrets_) {
        std::size_t at = 0;
        while ((at = out.find(secret, at)) != std::string::npos) {
            out.replace(at, secret.size(), "***");
            // Steps past the stars, so the replacement itself is not searched again.
            at += 3;
        }
    }
    return out;
}

void TExchangeLog::Changed() {
    if (OnChanged)
        OnChanged();
}

void TExchangeLog::LogExchange(const std::string &text) {
    if (text.empty()) {
        lines_.emplace_back();
    } else {
        const TFormatSettings &fs = FormatSettings();
        TDateTime now = clock_.Now();
        lines_.push_back(FormatDateTime(fs.ShortDateFormat, now) + " " +
                         FormatDateTime(fs.LongTimeFormat, now) + ": " + Clean(text));
    }
    Changed();
}

void TExchangeLog::AppendToLastLogLine(const std::string &text) {
    if (lines_.empty()) {
        // LogExchange adds the time stamp and notifies, hence the return: going on would append
        // the text twice.
        LogExchange(text);
        return;
    }
    lines_.back() += Clean(text);
    Changed();
}

void TExchangeLog::Clear() {
    lines_.clear();
    Changed();
}

void TExchangeLog::AddSecret(const std::string &secret) {
    // This also keeps out an empty text, which find would match at every position, so the loop in
    // Clean would never end.
    if (secret.size() < 4)
        return;
    for (const std::string &s : secrets_)
        if (s == secret)
            return;
    secrets_.push_back(secret);
}

} // namespace dh

namespace dh {

void TExchangeLog::AddSecrets(const TProgramSettings &settings) {
    AddSecret(settings.RefDbPassword);
    AddSecret(settings.RefPackKey);
    AddSecret(settings.SupportMailPassword);
}

} // namespace dh
