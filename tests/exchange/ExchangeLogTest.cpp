/*
 * Pins down how an exchange log line looks after stamping, appending and masking. A fixed clock
 * makes the time stamp a constant, so whole lines can be compared as text. The tests feed in lines
 * and outcome texts as a conversation would and read the stored lines back. Secrets are registered
 * before the text containing them is logged.
 */
#include "exchange/ExchangeLog.h"

#include <gtest/gtest.h>

#include "core/DateTime.h"
#include "core/ProgramSettings.h"

namespace dh::test {
namespace {

TDateTime Moment() {
    return EncodeDateTime(2026, 3, 5, 9, 7, 2);
}

TEST(ExchangeLog, LinesCarryTheMomentAndOutcomesFollowTheTextDirectly) {
    FixedClock clock(Moment());
    TExchangeLog log(clock);
    int changes = 0;
    log.OnChanged = [&] { ++changes; };

    log.AppendToLastLogLine("Начало"); // nothing to append to: becomes a line
    log.LogExchange("Запрос сведений о продукции ... ");
    log.AppendToLastLogLine("Выполнено");
    // An empty line is stored without a stamp, which is why the third line below holds the
    // appended word alone.
    log.LogExchange("");
    log.AppendToLastLogLine("Ошибка"); // appended to the empty line as it stands

    ASSERT_EQ(log.Lines().size(), 3u);
    EXPECT_EQ(log.Lines()[0], "05.03.2026 09:07:02: Начало");
    EXPECT_EQ(log.Lines()[1], "05.03.2026 09:07:02: Запрос сведений о продукции ... Выполнено");
    EXPECT_EQ(log.Lines()[2], "Ошибка");
    // Two LogExchange and three AppendToLastLogLine calls give five reports; Clear runs only after
    // this check.
    EXPECT_EQ(changes, 5);

    log.Clear();
    EXPECT_TRUE(log.Lines().empty());
    log.LogExchange("");
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], "");
}

TEST(ExchangeLog, SecretsNeverReachTheLogAndServerTextIsMadeShowable) {
    FixedClock clock(Moment());
    TExchangeLog log(clock);
    log.AddSecret("kopwasilmendrogh");
    log.AddSecret("ab"); // too short to mask safely; ordinary words stay whole
    log.LogExchange(
        "Подключение прервано сервером: Неизвестная ошибка. (\"kopwasilmendrogh+kopwasilmendrogh\")");
    log.AppendToLastLogLine(" kopwasilmendrogh");
    // CR and LF each become one blank, hence two blanks before abc.
    log.LogExchange(std::string("\xCE\xF8\xE8\xE1\xEA\xE0\r\nabc")); // an ANSI reply with a line break
    for (const std::string &line : log.Lines())
        EXPECT_EQ(line.find("kopwasilmendrogh"), std::string::npos) << line;
    EXPECT_EQ(log.Lines()[0],
              "05.03.2026 09:07:02: Подключение прервано сервером: Неизвестная ошибка. (\"***+***\") ***");
    EXPECT_EQ(log.Lines()[1], "05.03.2026 09:07:02: Ошибка  abc");
}

TEST(ExchangeLog, TheProgramSecretsAreMaskedOnceRegistered) {
    FixedClock clock(Moment());
    TExchangeLog log(clock);
    TProgramSettings settings;
    settings.RefDbPassword = "Ключ-базы-2026";
    log.AddSecrets(settings);
    log.LogExchange("reply: Ключ-базы-2026 / " + settings.RefPackKey + " / " + settings.SupportMailPassword);
    EXPECT_EQ(log.Lines()[0], "05.03.2026 09:07:02: reply: *** / *** / ***");
}

} // namespace
} // namespace dh::test
