#pragma once
// The exchange log: the lines the exchange window shows in its list `lst_Msg`. Each line is
// the moment (short date, a blank, long time), ": " and the text; an outcome appended
// later follows the text directly. The window listens through OnChanged, which shows the
// new state, selects the last line and lets the event queue run. Whoever creates the log
// registers the secrets of the settings (AddSecrets), so no key ever shows in it.
#include <functional>
#include <string>
#include <vector>

#include "core/Clock.h"

namespace dh {

// Added on its own line to a connection message when the maker's server did not answer
// at all, so a user who is simply offline knows it.
inline constexpr const char* kServerUnreachable =
    "Сервер не ответил: проверьте подключение к Интернету";

struct TProgramSettings;

class TExchangeLog {
public:
    explicit TExchangeLog(const Clock &clock) : clock_(clock) {}

    // A time-stamped line with `text`; an empty text adds an empty line without stamp.
    void LogExchange(const std::string &text);
    // Appends `text` to the last line; with no line yet, logs it as a new line.
    void AppendToLastLogLine(const std::string &text);
    void Clear();

    // Texts that must never reach the log (keys, passwords): every occurrence is
    // replaced by "***". Texts shorter than 4 bytes are ignored, so a trivial secret
    // cannot blank out ordinary words.
    void AddSecret(const std::string &secret);
    // The secrets among the program settings: the payload and pack keys, the mail password.
    void AddSecrets(const TProgramSettings &settings);

    const std::vector<std::string> &Lines() const { return lines_; }

    std::function<void()> OnChanged;

private:
    std::string Clean(const std::string &text) const;
    void Changed();

    const Clock &clock_;
    std::vector<std::string> lines_;
    std::vector<std::string> secrets_;
};

} // namespace dh
