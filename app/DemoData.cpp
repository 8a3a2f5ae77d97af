// dravenholt-demo <folder>: makes a demonstration data root in <folder> (created when
// missing) holding one organisation with two divisions, a few reference rows and a few
// movements of the current year, through the program's own set-up routines, so the files
// are exactly what the program itself would make. An organisation already there is left
// alone: the tool never overwrites a database.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/Clock.h"
#include "core/DateTime.h"
#include "core/Messenger.h"
#include "core/OrgDatabase.h"
#include "core/OrgDivisions.h"
#include "core/OrgSettings.h"
#include "core/ProgramSettings.h"
#include "core/ProgramState.h"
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

void References(db::Database& ref) {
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
    tr.Commit();
}

void Movements(db::Database& main, int year) {
    struct Mv { const char* Type; const char* Kpp; const char* Ean; const char* Amount; int Month; int Day; };
    const Mv rows[] = {
        {"1", kKpp1, "4601234567893", "24", 1, 15}, {"1", kKpp1, "4601234567817", "12", 1, 15},
        {"1", kKpp2, "4601234567800", "40", 2, 3},  {"2", kKpp1, "4601234567893", "10,5", 2, 20},
        {"2", kKpp2, "4601234567800", "15", 3, 1},  {"2", kKpp1, "4601234567817", "6", 3, 10},
    };
    db::Transaction tr(main);
    int n = 0;
    for (const Mv& m : rows) {
        char date[32];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d 12:00:00", year, m.Month, m.Day);
        const bool receipt = m.Type[0] == '1';
        db::Statement q(main, "INSERT INTO Declaration (DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, SalerINN, "
                              "SalerKPP, EAN13, Amount, IsGood, TM, inn, kpp) VALUES (:T, :R, :S, :N, :D, :SI, :SK, "
                              ":E, :A, 1, '', :PI, :PK)");
        q.Bind(":T", m.Type).Bind(":R", date).Bind(":S", m.Kpp).Bind(":N", "Н-" + std::to_string(++n));
        q.Bind(":D", date).Bind(":E", m.Ean).Bind(":A", m.Amount).Bind(":PI", kProducerInn).Bind(":PK", kProducerKpp);
        if (receipt)
            q.Bind(":SI", kSalerInn).Bind(":SK", kSalerKpp);
        else
            q.BindNull(":SI").BindNull(":SK");
        q.Exec();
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
        References(*ref);
        Movements(*main, YearOf(SystemClock().Now()));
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
