// dravenholt-demo <folder>: makes a demonstration data root in <folder> (created when
// missing) holding one organisation with two divisions, a few reference rows with a
// licensed supplier and the movements of the working quarter and the one before, through the program's own set-up routines, so the files
// are exactly what the program itself would make. An organisation already there is left
// alone: the tool never overwrites a database.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/Clock.h"
#include "core/DateTime.h"
#include "core/Messenger.h"
#include "core/OrgDatabase.h"
#include "core/OrgDivisions.h"
#include "core/OrgSettings.h"
#include "core/ProgramSettings.h"
#include "core/ProgramState.h"
#include "core/WorkingPeriod.h"
#include "platform/db/Database.h"
#include "platform/shell/Shell.h"

namespace fs = std::filesystem;
using namespace dh;

namespace {

constexpr const char* kInn = "7701234560";
constexpr const char* kKpp1 = "770101001";
constexpr const char* kKpp2 = "770102001";
constexpr const char* kSalerInn = "7707083893";
constexpr const char* kSalerKpp = "773601001";
constexpr const char* kProducerInn = "1234567894";
constexpr const char* kProducerKpp = "500101001";

class StderrMessenger : public Messenger {
public:
    int ShowMsg(const std::string& text, int) override {
        std::fprintf(stderr, "%s\n", text.c_str());
        return 1;
    }
    int ShowInputMsg(const std::string& text, int kind, std::string&, bool) override { return ShowMsg(text, kind); }
    void ClearInput() override {}
};

void Settings() {
    OrgIniSettings ini(kInn);
    ini.WriteOrgSetting("SelfName", "ООО \"Северная лоза\"");
    ini.WriteOrgSetting("INN", kInn);
    ini.WriteOrgSetting("KPP0", kKpp1);
    ini.WriteOrgSetting("AddressOrg", "Москва, ул. Садовая, д. 5");
    ini.WriteOrgSetting("Address", "shop@example.ru");
    // Everything the declaration asks of the organisation, so the demo can form one.
    for (const auto& [key, value] :
         {std::pair<const char*, const char*>{"RukF", "Иванов"}, {"RukI", "Иван"}, {"RukO", "Иванович"},
          {"BuhF", "Петрова"}, {"BuhI", "Анна"}, {"BuhO", "Сергеевна"}, {"NPhone", "(495) 123-45-67"},
          {"SerLic", "77РПА"}, {"NumLic", "0001234"}, {"OrgLic", "Департамент торговли и услуг г. Москвы"}})
        ini.WriteOrgSetting(key, value);
}

void Divisions(TProgramState& st, db::Database& main) {
    st.SLKpp->Add(kKpp1);
    st.SLKpp->Add(kKpp2);
    if (!EnsureDivisionRows(st, main)) throw std::runtime_error("self_adres");
    struct Row { const char* Kpp; const char* Name; const char* Street; const char* House; };
    for (const Row& r : {Row{kKpp1, "Магазин на Садовой", "Садовая", "5"},
                         Row{kKpp2, "Магазин на Лесной", "Лесная", "12"}}) {
        db::Statement q(main, "UPDATE self_adres SET namename = :N, Countrycode = '643', IndexP = '101000', "
                              "Codereg = '77', City = 'Москва', Street = :S, House = :H WHERE KPP = :K");
        q.Bind(":N", r.Name).Bind(":S", r.Street).Bind(":H", r.House).Bind(":K", r.Kpp).Exec();
    }
}

void References(db::Database& ref, int year) {
    db::Transaction tr(ref);
    {
        db::Statement q(ref, "INSERT INTO Producer (PK, FullName, INN, KPP, countrycode, RegionCode, Address, LocRef, "
                             "SelfMade) VALUES (1, :N, :I, :K, '643', '50', :A, 1, 0)");
        q.Bind(":N", "АО \"Подмосковный ликероводочный завод\"").Bind(":I", kProducerInn).Bind(":K", kProducerKpp);
        q.Bind(":A", "Московская обл., г. Коломна").Exec();
    }
    struct Prod { const char* Ean; const char* Fns; const char* Name; double Alc; double Cap; };
    for (const Prod& p : {Prod{"4601234567893", "200", "Водка \"Северная\"", 40, 0.5},
                          Prod{"4601234567800", "200", "Водка \"Северная\"", 40, 0.25},
                          Prod{"4601234567817", "403", "Вино столовое красное", 11, 0.75}}) {
        db::Statement q(ref, "INSERT INTO Production (EAN13, FNSCode, Productname, AlcVol, Capacity, ProducerCode, "
                             "LocRef, SelfMade, prodkod, prodcod) VALUES (:E, :F, :N, :V, :C, 1, 1, 0, :PI, :PK)");
        q.Bind(":E", p.Ean).Bind(":F", p.Fns).Bind(":N", p.Name).Bind(":V", p.Alc).Bind(":C", p.Cap);
        q.Bind(":PI", kProducerInn).Bind(":PK", kProducerKpp).Exec();
    }
    {
        db::Statement q(ref, "INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP, RegionCode, Address, LocRef, SelfMade) "
                             "VALUES ('1', :N, :I, :K, '77', :A, 1, 0)");
        q.Bind(":N", "ООО \"Оптовик\"").Bind(":I", kSalerInn).Bind(":K", kSalerKpp).Bind(":A", "Москва").Exec();
    }
    {
        // The supplier's licence runs from two years back to three years ahead.
        db::Statement q(ref, "INSERT INTO Saler_license (PK, saler_pk, ser, num, Date_start, Date_finish, regOrg, "
                             "saler_kpp) VALUES ('1', :I, 'А', '770012345', :B, :E, :R, :K)");
        q.Bind(":I", kSalerInn).Bind(":K", kSalerKpp).Bind(":R", "Федеральная служба по регулированию алкогольного рынка");
        q.Bind(":B", std::to_string(year - 2) + "-01-01 00:00:00").Bind(":E", std::to_string(year + 3) + "-12-31 00:00:00");
        q.Exec();
    }
    tr.Commit();
}

// One register row: its type, division, product and quantity, and the day it was made as
// a quarter (0 the working quarter, -1 the one before), a month within it (0 to 2) and a day.
struct Mv {
    const char* Type;
    const char* Kpp;
    const char* Ean;
    const char* Amount;
    int Quarter;
    int Month;
    int Day;
};

// The working quarter is the calendar quarter of today: the demo stocks both divisions in
// the quarter before and sells from that stock in the working quarter, so the dashboard,
// the reports and the declaration all show figures and no balance goes negative.
void Movements(db::Database& main, TDateTime now) {
    const Mv rows[] = {
        {"1", kKpp1, "4601234567893", "24", -1, 0, 10}, {"1", kKpp1, "4601234567817", "12", -1, 1, 5},
        {"1", kKpp2, "4601234567800", "40", -1, 1, 3},  {"2", kKpp1, "4601234567893", "10,5", -1, 2, 20},
        {"2", kKpp2, "4601234567800", "15", -1, 2, 1},  {"1", kKpp1, "4601234567893", "36", 0, 0, 8},
        {"1", kKpp2, "4601234567817", "18", 0, 0, 12},  {"2", kKpp1, "4601234567893", "20", 0, 1, 2},
        {"2", kKpp1, "4601234567817", "6", 0, 0, 20},   {"2", kKpp2, "4601234567800", "12", 0, 0, 25},
        {"2", kKpp2, "4601234567817", "4", 0, 1, 15},   {"5", kKpp1, "4601234567817", "1", 0, 1, 9},
    };
    const int kvart = KvartOfMonth(MonthOf(now));
    const int year = YearOf(now);
    db::Transaction tr(main);
    int n = 0;
    for (const Mv& m : rows) {
        int q = kvart + m.Quarter, y = year;
        if (q < 1) {
            q += 4;
            --y;
        }
        char date[32];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d 12:00:00", y, (q - 1) * 3 + 1 + m.Month, m.Day);
        // Receipts carry their supplier; every other row "NULL", as the register writes it.
        const bool receipt = m.Type[0] == '1';
        db::Statement ins(main, "INSERT INTO Declaration (DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, "
                                "SalerINN, SalerKPP, EAN13, Amount, IsGood, TM, inn, kpp) VALUES (:T, :R, :S, :N, "
                                ":D, :SI, :SK, :E, :A, 1, '', :PI, :PK)");
        ins.Bind(":T", m.Type).Bind(":R", date).Bind(":S", m.Kpp).Bind(":N", "Н-" + std::to_string(++n));
        ins.Bind(":D", date).Bind(":E", m.Ean).Bind(":A", m.Amount).Bind(":PI", kProducerInn);
        ins.Bind(":PK", kProducerKpp);
        ins.Bind(":SI", receipt ? kSalerInn : "NULL").Bind(":SK", receipt ? kSalerKpp : "NULL");
        ins.Exec();
    }
    tr.Commit();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || !*argv[1]) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    std::error_code ec;
    fs::create_directories(argv[1], ec);
    const std::string root = fs::absolute(argv[1], ec).string();
    if (ec || !fs::is_directory(root)) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    setenv("DRAVENHOLT_HOME", root.c_str(), 1);
    try {
        TProgramState st;
        StderrMessenger msg;
        const std::string progIni = ProgramIniFile(shell::PathProg());
        fs::create_directories(shell::PathProg(), ec);
        LoadProgramSettings(progIni, st.Settings);
        st.CurOrg.Inn = kInn;
        if (OrgDatabasesExist(st, kInn)) {
            std::printf("%s: the demo organisation is there already\n", root.c_str());
            return 0;
        }
        fs::create_directories(OrgFolder(kInn), ec);
        Settings();
        WriteLastInn(progIni, kInn);
        if (!CreateOrgDbFiles(st, msg)) return 1;
        db::Database* main = MainConnection(st).Get();
        db::Database* ref = RefConnection(st).Get();
        if (!main || !ref) return 1;
        CreateGlobalLists(st);
        Divisions(st, *main);
        const TDateTime now = SystemClock().Now();
        References(*ref, YearOf(now));
        Movements(*main, now);
        MainConnection(st).Close();
        RefConnection(st).Close();
        FreeGlobalLists(st);
        std::printf("%s: demo organisation %s made\n", root.c_str(), kInn);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dravenholt-demo: %s\n", e.what());
        return 1;
    }
}
