// What the user waits for on a large organisation, measured on the program itself: the
// start-up from the organisation chooser's "Ok" to the dashboard, and the register
// editor's first open with the exchange window's request grid, each in a process of its
// own, offscreen, with the chooser answered and the update check off. Each is printed as a
// ratio against a floor measured in the same run (the median of the ratios of five starts,
// each start followed by its own floor):
//  - start-up: a bare scan of the working year's rows reading the columns the load reads
//    (the key as an integer), plus one hash aggregation of the working quarter's rows by
//    division, EAN13 and type, sized for those rows and warm;
//  - the editor: the movement computation of the quarter plus one read of every text the
//    fill stored in the editor's grids.
// Also the resident memory per loaded row once start-up is done (the process's resident
// size then, minus before the start-up), and, for every organisation given, the time and
// memory per row, so that the growth with the row count shows.
//
// Usage: dh_bench_startup [ROWS ...]; without arguments the benchmark organisation of
// 250,000, 1,000,000 and 2,000,000 rows (bench/BenchOrganisation.h, each made when missing).
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/StartUp.h"
#include "bench/BenchOrganisation.h"
#include "bench/PackedKeySums.h"
#include "core/Clock.h"
#include "core/DateTime.h"
#include "core/ProgramSettings.h"
#include "core/Messenger.h"
#include "core/OrgDatabase.h"
#include "core/OrgSettings.h"
#include "core/ProgramState.h"
#include "core/WorkingPeriod.h"
#include "core/ui/AppSetup.h"
#include "core/ui/dfmGetOrg.h"
#include "core/ui/dfmWork.h"
#include "platform/shell/Shell.h"
#include "references/RefCaches.h"
#include "register/Movements.h"
#include "register/RegisterLoad.h"
#include "register/RegisterRows.h"
#include "register/ui/dfmMove.h"

using namespace dh;

namespace {

using bench::kInn;
using bench::kYear;
// The user works in the busiest quarter.
constexpr int kQuarter = bench::kBusiestQuarter;
constexpr int kRuns = 3;   // the floor's scans and aggregations, each a median
constexpr int kStarts = 5;  // the starts measured, each with a floor of its own

// Messages are printed; a question is answered "Нет" (the dashboard's offer to move to the
// current year among them: the user stays in the year chosen), anything else "OK".
class PrintingMessenger : public Messenger {
public:
    int ShowMsg(const std::string& text, int kind) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
        return kind == mkConfirm ? 2 : 1;
    }
    int ShowInputMsg(const std::string& text, int, std::string&, bool) override {
        std::fprintf(stderr, "question: %s\n", text.c_str());
        return 1;
    }
    void ClearInput() override {}
};

double Seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs the event queue until `done` holds (at most a minute).
bool Until(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 60000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The settings a user who works in the second quarter of 2021 has.
void PrepareOrganisation() {
    OrgIniSettings ini(kInn);
    ini.WriteOrgSetting("INN", kInn);
    ini.WriteOrgSetting("Year", std::to_string(kYear));
    ini.WriteOrgSetting("Kvartal", std::to_string(kQuarter));
    std::filesystem::create_directories(shell::PathProg());
    WriteLastInn(ProgramIniFile(shell::PathProg()), kInn);
}

// One start of the program on the data root of the environment, then the editor's first
// open; prints one line of key=value figures and ends without the exit work (the exit
// backups of a large organisation are no part of what is measured).
int Child(int argc, char** argv) {
    QApplication app(argc, argv);
    ui::SetupApplication(app);
    PrepareOrganisation();
    TProgramState st;
    PrintingMessenger msg;
    SystemClock clock;
    const long rssBefore = bench::StatusKb("VmRSS");
    auto* work = new ui::TfmWork(st, msg);
    auto* su = new app::TStartUp(st, msg, clock);
    su->RunSelfUpdate = [](const TSelfUpdateOptions&, ui::TfmDataExchange&) { return false; };
    su->RunChooser = [](ui::TfmGetOrg& d) {
        d.findChild<QSpinBox*>("edt1")->setValue(kYear);
        d.findChild<QPushButton*>("btn_Ok")->click();
        return d.result();
    };
    bool ok = false;
    const double startUp = Seconds([&] {
        ok = su->FormCreate(*work);
        if (!ok) return;
        work->showMaximized();
        ok = Until([&] {
            QWidget* dash = work->Screen(QStringLiteral("sb_Main"));
            return dash && work->CurrentScreen() == dash && dash->isVisible();
        });
    });
    if (!ok) {
        std::fprintf(stderr, "the start-up did not reach the dashboard\n");
        std::_Exit(2);
    }
    const long rssAfter = bench::StatusKb("VmRSS");
    const long rows = st.SLAllDecl ? st.SLAllDecl->Count() : 0;

    ui::TfmMove* editor = nullptr;
    const double editorOpen = Seconds([&] {
        work->sb_MoveProductionClick();
        editor = qobject_cast<ui::TfmMove*>(work->Screen(QStringLiteral("sb_MoveProduction")));
        ok = editor && Until([&] { return work->CurrentScreen() == editor && editor->isVisible(); });
    });
    if (!ok) {
        std::fprintf(stderr, "the register editor did not open\n");
        std::_Exit(2);
    }
    // The editor's floor: the computation it starts from, and one read of each text the
    // fill stored, as the grid holds it, appended to a buffer whose room is there already.
    // The row numbers and footer sums are made by the grid when shown, not by the fill.
    const double recompute = Seconds([&] { RecomputeMovements(st, st.CurDBeg, st.CurDEnd); });
    std::size_t bytes = 0, cells = 0;
    std::string buffer;
    auto readTexts = [&] {
        buffer.clear();
        cells = 0;
        for (int tab = 0; tab < 5; ++tab) {
            const TextGrid& g = editor->Editor().Grid(tab);
            const int stored = g.RowCount() - g.FooterRows();
            for (int r = 0; r < stored; ++r)
                for (int c = 0; c < g.ColCount(); ++c) buffer += g.TextView(c, r);
            cells += static_cast<std::size_t>(stored) * static_cast<std::size_t>(g.ColCount());
        }
    };
    readTexts();  // the buffer's room
    const double read = Seconds(readTexts);
    bytes = buffer.size();
    std::printf("startup=%.6f rows=%ld rss_before_kb=%ld rss_after_kb=%ld editor=%.6f recompute=%.6f read=%.6f "
                "cells=%zu bytes=%zu\n",
                startUp, rows, rssBefore, rssAfter, editorOpen, recompute, read, cells, bytes);
    std::fflush(stdout);
    std::_Exit(0);
}

std::map<std::string, double> ParseFigures(const std::string& line) {
    std::map<std::string, double> out;
    std::istringstream in(line);
    std::string item;
    while (in >> item) {
        const auto eq = item.find('=');
        if (eq != std::string::npos) out[item.substr(0, eq)] = std::atof(item.c_str() + eq + 1);
    }
    return out;
}

// One start in a process of its own on `root`.
std::map<std::string, double> RunChild(const std::string& self, const std::string& root) {
    const std::string cmd = "DRAVENHOLT_HOME='" + root + "' QT_QPA_PLATFORM=offscreen '" + self + "' --start";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    if (pclose(p) != 0) {
        std::fprintf(stderr, "the start on %s failed\n", root.c_str());
        return {};
    }
    std::map<std::string, double> figures;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("startup=", 0) == 0) figures = ParseFigures(line);
    return figures;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Floor {
    double scan = 0, hash = 0;
    long yearRows = 0, quarterRows = 0;
};

// The start-up's floor on `root`, in this process: the bare scan of the year's rows and
// the hash aggregation of the quarter's, each the median of kRuns warm runs.
Floor MeasureFloor(const std::string& root) {
    setenv("DRAVENHOLT_HOME", root.c_str(), 1);
    Floor f;
    TProgramState st;
    st.CurOrg.Inn = kInn;
    st.NowYear = kYear;
    st.CurYear = kYear;
    st.CurKvart = kQuarter;
    st.CurDBeg = Kvart_Beg(kQuarter, kYear);
    st.CurDEnd = Kvart_End(kQuarter, kYear);
    SetOrgPaths(st, kInn);
    CreateGlobalLists(st);
    MainConnection(st).Set(st.FileDataBase, st.CurOrg.Inn);
    RefConnection(st).Set(st.FileRefBase, st.Settings.RefDbPassword);
    db::Database* main = MainConnection(st).Get();
    db::Database* ref = RefConnection(st).Get();
    if (!main || !ref) {
        std::fprintf(stderr, "cannot open the organisation in %s\n", root.c_str());
        std::exit(1);
    }
    const std::string start = DateTimeToSql(LoadWindowStart(st)), end = DateTimeToSql(EncodeDate(kYear + 1, 1, 1));
    std::vector<double> scans, hashes;
    for (int i = 0; i <= kRuns; ++i) {
        long rows = 0;
        std::size_t bytes = 0;
        const double s = Seconds([&] {
            db::Statement q(*main, "SELECT PK, SELFKPP, EAN13, AMOUNT, DECLTYPE, SALERINN, SALERKPP, REPORTDATE, "
                                   "DECLNUMBER, DECLDATE, TM FROM Declaration NOT INDEXED "
                                   "WHERE ReportDate >= :B AND ReportDate < :E");
            q.Bind(":B", start).Bind(":E", end);
            while (q.Step()) {
                bytes += static_cast<std::size_t>(q.Int(0));
                for (int c = 1; c < 11; ++c) bytes += q.TextView(c).size();
                ++rows;
            }
        });
        if (i > 0) scans.push_back(s);  // the first run warms the file's pages
        f.yearRows = rows;
        if (bytes == 1) std::puts("");
    }
    LoadReferenceCaches(st, *ref, nullptr);
    LoadRegisterRows(st, *main, *ref, nullptr, nullptr, *st.SLAllDecl);
    const TRowList& rows = *st.SLAllDecl;
    const TDateTime firstDay = DateOf(st.CurDBeg), lastDay = DateOf(st.CurDEnd);
    for (int i = 0; i < rows.Count(); ++i) {
        const TDateTime day = DateOf(rows.Objects(i)->Data.RepDate);
        f.quarterRows += day >= firstDay && day <= lastDay;
    }
    bench::PackedKeySums sums(static_cast<std::size_t>(f.quarterRows));
    for (int i = 0; i <= kRuns; ++i) {
        const double h = Seconds([&] {
            for (int k = 0; k < rows.Count(); ++k) {
                PrefetchRowAhead(rows, k);
                const TDeclaration& r = rows.Objects(k)->Data;
                const TDateTime day = DateOf(r.RepDate);
                if (day < firstDay || day > lastDay) continue;
                sums.Add(r.SelfKpp.str(), r.product->EAN13.str(), r.TypeDecl, r.Amount);
            }
        });
        if (i > 0) hashes.push_back(h);  // the first run maps and fills the table
    }
    if (sums.Count() == 0) std::puts("");
    f.scan = Median(scans);
    f.hash = Median(hashes);
    FreeGlobalLists(st);
    MainConnection(st).Close();
    RefConnection(st).Close();
    return f;
}

struct Result {
    std::string root;
    Floor floor;
    double startUp = 0, editor = 0, editorFloor = 0, firstStart = 0;
    double rows = 0, bytesPerRow = 0;
    double startRatio = 0, editorRatio = 0;  // medians of the runs' own ratios
};

Result Measure(const std::string& self, const std::string& root) {
    Result r;
    r.root = root;
    // The first start after a change of the program may bring the files up to date; it is
    // shown apart and not counted.
    r.firstStart = RunChild(self, root)["startup"];
    // Each start is followed by its own floor, so that a ratio compares two measurements
    // of one moment of the machine; the ratios printed are the medians of the runs' own.
    std::vector<double> starts, editors, editorFloors, memory, scans, hashes, startRatios, editorRatios;
    for (int i = 0; i < kStarts; ++i) {
        auto f = RunChild(self, root);
        if (f.empty()) std::exit(1);
        const Floor floor = MeasureFloor(root);
        starts.push_back(f["startup"]);
        editors.push_back(f["editor"]);
        editorFloors.push_back(f["recompute"] + f["read"]);
        scans.push_back(floor.scan);
        hashes.push_back(floor.hash);
        startRatios.push_back(f["startup"] / (floor.scan + floor.hash));
        editorRatios.push_back(f["editor"] / (f["recompute"] + f["read"]));
        r.rows = f["rows"];
        memory.push_back((f["rss_after_kb"] - f["rss_before_kb"]) * 1024.0 / std::max(1.0, f["rows"]));
        r.floor.yearRows = floor.yearRows;
        r.floor.quarterRows = floor.quarterRows;
    }
    r.startUp = Median(starts);
    r.editor = Median(editors);
    r.editorFloor = Median(editorFloors);
    r.bytesPerRow = Median(memory);
    r.floor.scan = Median(scans);
    r.floor.hash = Median(hashes);
    r.startRatio = Median(startRatios);
    r.editorRatio = Median(editorRatios);
    return r;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--start") return Child(argc, argv);
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {250'000, bench::kDefaultRows, 2'000'000};
    std::vector<std::string> roots;
    for (int rows : counts) {
        if (rows <= 0 || !bench::EnsureOrganisation(DH_BENCH_DATA, rows)) {
            std::fprintf(stderr, "no organisation of %d rows\n", rows);
            return 1;
        }
        roots.push_back(bench::OrganisationHome(DH_BENCH_DATA, rows));
    }

    std::vector<Result> results;
    for (const std::string& root : roots) {
        results.push_back(Measure(self, root));
        const Result& r = results.back();
        const double floor = r.floor.scan + r.floor.hash;
        std::printf("\n%s\n", r.root.c_str());
        std::printf("  rows loaded %.0f (year rows %ld, quarter rows %ld)\n", r.rows, r.floor.yearRows,
                    r.floor.quarterRows);
        std::printf("  first start after a program change: %.2f s (not counted)\n", r.firstStart);
        std::printf("  start-up to the dashboard: %.2f s; floor %.2f s (bare scan %.2f s + hash aggregation %.3f s); "
                    "ratio %.2f (target <= 2.0)\n",
                    r.startUp, floor, r.floor.scan, r.floor.hash, r.startRatio);
        std::printf("  register editor's first open: %.2f s; floor %.2f s (recompute + one read of each stored text); "
                    "ratio %.2f (target <= 2.0)\n",
                    r.editor, r.editorFloor, r.editorRatio);
        std::printf("  resident memory after start-up: %.0f bytes per loaded row (target <= 300)\n", r.bytesPerRow);
        std::fflush(stdout);
    }
    if (results.size() > 1) {
        std::printf("\ngrowth of the start-up with the rows\n");
        std::printf("  %12s %12s %14s %14s %10s\n", "rows", "start-up s", "us per row", "bytes per row", "ratio");
        for (const Result& r : results)
            std::printf("  %12.0f %12.2f %14.3f %14.0f %10.2f\n", r.rows, r.startUp, r.startUp * 1e6 / r.rows,
                        r.bytesPerRow, r.startRatio);
    }
    return 0;
}
