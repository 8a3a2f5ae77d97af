// What the user waits for on a large organisation, measured on the program itself: the
// start-up from the organisation chooser's "Ok" to the dashboard, and the register
// editor's first open with the exchange window's request grid, each in a process of its
// own, offscreen, with the chooser answered and the update check off. Each is printed as a
// ratio against a floor measured in the same run (the median of the ratios of five starts,
// each start followed by its own floor):
//  - start-up: a bare scan of the working year's rows reading the columns the load keeps
//    (the key as an integer), plus one hash aggregation of the working quarter's rows by
//    division, EAN13 and type, sized for those rows and warm; the same with the scan made
//    on two threads, each on a connection of its own over half of the rowids; and, the
//    ratio the growth table shows, the table read on two threads as the load's pass reads
//    it: every column the pass reads, the rows before the window (the opening balances)
//    with the window's, and the opening of its two connections (the first with its key
//    derived) printed apart, plus the aggregation of every row up to the quarter's end (the
//    quarter's movements open with the rows before it), beside the earlier form of it;
//  - the editor: every text the fill stored in the editor's grids read and written once,
//    row by row, into grids of the same shapes (and, apart, the read alone, and the old
//    floor of the quarter's computation plus the read: the start-up computed the quarter
//    already, and the editor takes it over);
//  - "Сформировать декларацию": one pass over the rows the declaration reads aggregating
//    them by division, product kind and producer, the file's bytes written once more, the
//    printable form's cells written into grids of the same shape, and the schema check's
//    streaming pass over the file (also apart); and, beside it, the earlier floor of one
//    multiply-add pass, the bytes and one read of each cell;
//  - "Сохранить" of 10,000 edited sales: bare prepared UPDATEs of the same rows' amounts and
//    of the old-stamp rows the save changed (and, beside it, of the amounts alone); the copy
//    of the organisation is on the disk before the click;
//  - "Импорт" of a form 11 file of 50,000 deliveries into the receipts tab: libxml2's
//    tree parse of the file plus the appended rows' texts written into a grid.
// The floors that write texts into grids take the cheaper of fresh memory with and without
// huge pages (OnCheaperPages).
// Each start works on a fresh copy of the organisation, removed afterwards: the save and
// the import change it, and the kept organisation stays as it was made. The copies are
// taken after a first start, not counted, has brought the organisation's files up to date.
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

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "app/StartUp.h"
#include "bench/BenchOrganisation.h"
#include "bench/PackedKeySums.h"
#include "core/Clock.h"
#include "core/Conversions.h"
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
#include "platform/db/Database.h"
#include "platform/db/KeyDerivation.h"
#include "platform/shell/Shell.h"
#include "platform/text/Text.h"
#include "references/RefCaches.h"
#include "register/Movements.h"
#include "register/RegisterLoad.h"
#include "register/RegisterRows.h"
#include "register/ui/dfmMove.h"
#include "declarations/PrintForm.h"
#include "declarations/XsdCheck.h"
#include "declarations/ui/dfmDecl.h"
#include "transfer/ui/RegisterImport.h"

#include <libxml/parser.h>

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

// The file dialogs of the editor's "Импорт" and of the declaration's folder: they answer
// the file the benchmark made and a folder of the organisation's copy.
class AnsweringDialogs : public FileDialogs {
public:
    std::string File, Folder;
    bool OpenFile(const std::string&, const std::string&, const std::string&, std::string& chosen) override {
        chosen = File;
        return !File.empty();
    }
    bool SaveFile(const std::string&, const std::string&, const std::string&, std::string&) override { return false; }
    bool ChooseFolder(const std::string&, const std::string&, std::string& chosen) override {
        chosen = Folder;
        return !Folder.empty();
    }
};

constexpr int kSavedRows = 10'000;   // stored sales edited before the save
constexpr int kDeliveries = 50'000;  // deliveries of the imported form 11 file

// A supplier's form 11 file of kDeliveries deliveries to the organisation's first division
// in the working quarter, in windows-1251 as suppliers send them.
void MakeForm11File(const std::string& path) {
    constexpr int producers = 20;
    std::string s = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Файл ВерсФорм=\"4.31\">\n"
                    "<ФормаОтч НомФорм=\"11\" ПризПериодОтч=\"" + std::to_string(kQuarter * 3) +
                    "\" ГодПериодОтч=\"" + std::to_string(kYear) + "\"/>\n<Справочники>\n";
    for (int p = 0; p < producers; ++p)
        s += "<ПроизводителиИмпортеры ИДПроизвИмп=\"" + std::to_string(p + 1) + "\" П000000000004=\"Завод " +
             std::to_string(p + 1) + "\" П000000000005=\"1234567894\" П000000000006=\"5001" +
             std::to_string(10000 + p) + "\"/>\n";
    s += "<Поставщики П000000000007=\"ООО Поставщик\">\n<ЮЛ П000000000009=\"7707083893\" П000000000010=\"770701001\"/>\n"
         "</Поставщики>\n</Справочники>\n<Документ>\n<Организация>\n<Реквизиты ИННЮЛ=\"" + std::string(kInn) +
         "\"/>\n</Организация>\n<ОбъемОборота НаличиеОборота=\"true\" КППЮЛ=\"" + bench::Kpp(0) + "\">\n";
    const char* kinds[] = {"200", "261", "262", "263"};
    int n = 0;
    for (const char* kind : kinds) {
        s += "<Оборот П000000000003=\"" + std::string(kind) + "\">\n";
        for (int p = 0; p < producers; ++p) {
            s += "<СведПроизвИмпорт ИдПроизвИмп=\"" + std::to_string(p + 1) + "\">\n<Поставщик>\n";
            for (int i = 0; i < kDeliveries / (4 * producers); ++i, ++n) {
                char date[16];
                std::snprintf(date, sizeof date, "%02d.%02d.%04d", 1 + n % 28, kQuarter * 3 - 2 + n % 3, kYear);
                s += "<Продукция П200000000013=\"" + std::string(date) + "\" П200000000014=\"Н-" + std::to_string(n) +
                     "\" П200000000015=\"\" П200000000016=\"" + std::to_string(1 + n % 7) + ".125\"/>\n";
            }
            s += "</Поставщик>\n</СведПроизвИмпорт>\n";
        }
        s += "</Оборот>\n";
    }
    s += "</ОбъемОборота>\n</Документ>\n</Файл>\n";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text::Utf8ToCp1251(s);
}

// An old-stamp row as stored: each column the save writes, as SQL quotes it (value and
// kind) and as its text.
struct StampRow {
    std::int64_t Pk = 0;
    std::array<std::string, 10> Quoted, Text;
};

// The keys of the old-stamp rows attached to the edited sales, in key order.
std::vector<std::int64_t> StampKeysOf(const TProgramState& st,
                                      const std::vector<std::pair<std::int64_t, std::string>>& edited) {
    std::unordered_set<std::int64_t> sales;
    for (const auto& e : edited) sales.insert(e.first);
    std::vector<std::int64_t> keys;
    for (const auto& it : *st.SLAllDecl) {
        if (!it.Object) continue;
        const TDeclaration& d = it.Object->Data;
        int pk = 0, ost = 0;
        if (!TryValInt(d.pk.str(), pk) || !sales.count(pk) || !TryValInt(d.Ost->PK.str(), ost)) continue;
        keys.push_back(ost);
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

std::vector<StampRow> ReadStampRows(db::Database& main, const std::vector<std::int64_t>& keys) {
    static const char* const cols[] = {"SelfKPP", "DeclNumber", "DeclDate", "SalerINN", "SalerKPP",
                                       "EAN13",   "Amount",     "TM",       "inn",      "kpp"};
    std::string sql = "SELECT PK";
    for (const char* c : cols) sql += std::string(", quote(") + c + "), " + c;
    sql += " FROM Declaration WHERE PK = :PK";
    db::Statement q(main, sql);
    std::vector<StampRow> out;
    for (const std::int64_t pk : keys) {
        q.Reset();
        q.Bind(":PK", pk);
        if (!q.Step()) continue;
        StampRow r;
        r.Pk = q.Int(0);
        for (std::size_t c = 0; c < 10; ++c) {
            r.Quoted[c] = q.Text(static_cast<int>(1 + 2 * c));
            r.Text[c] = q.Text(static_cast<int>(2 + 2 * c));
        }
        out.push_back(std::move(r));
    }
    return out;
}

// The file's pages written out to the disk.
void SyncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::close(fd);
}

double Seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The floors' write of texts a screen shows: `count` rows of `from` from row `first`,
// columns `col` on, into `to` from row `at`, a row at a time through the grid's cheapest
// route (views of the texts, no copy of them in between).
void WriteRows(const TextGrid& from, int first, int count, int col, TextGrid& to, int at) {
    std::vector<std::string_view> views(static_cast<std::size_t>(std::max(from.ColCount() - col, 0)));
    for (int i = 0; i < count; ++i) {
        for (int c = col; c < from.ColCount(); ++c) views[static_cast<std::size_t>(c - col)] = from.TextView(c, first + i);
        to.SetCellViews(at + i, col, views);
    }
}

// The cheaper of two runs of a floor that writes into fresh grids: first with huge pages off
// for the process, then on memory as the program takes it (huge pages where it asks for
// them). Faulting in fresh 2 MiB pages can cost such a write more than 4 KiB pages do, and a
// floor is the cheapest honest way to do its work. `run` makes its grids and times the write.
double OnCheaperPages(const std::function<double()>& run) {
    prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    const double small = run();
    prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0);
    const double asTaken = run();
    return std::min(asTaken, small);
}

// The processor time `clock` counts while `f` runs.
double CpuSeconds(clockid_t clock, const std::function<void()>& f) {
    auto now = [clock] {
        timespec t{};
        clock_gettime(clock, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    const double t0 = now();
    f();
    return now() - t0;
}

// The processor time the calling thread spends in `f`: on a loaded machine it tells two
// builds apart where the wall clock does not.
double ThreadSeconds(const std::function<void()>& f) { return CpuSeconds(CLOCK_THREAD_CPUTIME_ID, f); }

// The processor time of every thread of the program while `f` runs (the editor fills its
// sales on a thread of their own).
double ProcessSeconds(const std::function<void()>& f) { return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID, f); }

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
    if (std::getenv("DH_BENCH_START_ONLY")) {
        std::printf("startup=%.6f rows=%ld\n", startUp, rows);
        std::fflush(stdout);
        std::_Exit(0);
    }

    ui::TfmMove* editor = nullptr;
    // Also the open's processor time, printed only: on a loaded machine it tells two builds
    // apart where the wall clock does not.
    double editorOpen = 0;
    const double editorCpu = ProcessSeconds([&] {
        editorOpen = Seconds([&] {
            work->sb_MoveProductionClick();
            editor = qobject_cast<ui::TfmMove*>(work->Screen(QStringLiteral("sb_MoveProduction")));
            ok = editor && Until([&] { return work->CurrentScreen() == editor && editor->isVisible(); });
        });
    });
    if (!ok) {
        std::fprintf(stderr, "the register editor did not open\n");
        std::_Exit(2);
    }
    // The editor's floor: one read of each text the fill stored, as the grid holds it,
    // appended to a buffer whose room is there already; and the same texts written once,
    // row by row, into grids of the editor's grids' shapes (the fill has to make and store
    // every text it shows, not only to read it). The row numbers and footer sums are made
    // by the grid when shown, not by the fill. The computation the fill starts from was the
    // start-up's, handed over; it is timed at the end for the old ratio.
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
    auto writeTexts = [&] {
        std::vector<std::unique_ptr<TextGrid>> shapes;
        for (int tab = 0; tab < 5; ++tab) {
            const TextGrid& g = editor->Editor().Grid(tab);
            shapes.push_back(std::make_unique<TextGrid>(g.ColCount(), g.RowCount(), g.FixedCols(), g.FixedRows()));
        }
        return Seconds([&] {
            for (int tab = 0; tab < 5; ++tab) {
                const TextGrid& g = editor->Editor().Grid(tab);
                WriteRows(g, g.FirstDataRow(), g.DataRowCount(), 1, *shapes[static_cast<std::size_t>(tab)],
                          g.FirstDataRow());
            }
        });
    };
    const double written = OnCheaperPages(writeTexts);
    // The editor's figures alone, for comparing builds on the open.
    if (std::getenv("DH_BENCH_EDITOR_ONLY")) {
        std::printf("startup=%.6f rows=%ld editor=%.6f editor_cpu=%.6f read=%.6f written=%.6f\n", startUp, rows,
                    editorOpen, editorCpu, read, written);
        std::fflush(stdout);
        std::_Exit(0);
    }

    // "Сформировать декларацию" of the working quarter (the busiest), from the click to the
    // file written, with the screen's folder dialog answered; no certificate, so the run
    // stops before signing. The floor: one visit of every row the declaration reads (those
    // up to the quarter's end) summing them by the file's groups, the file's bytes written
    // once more, each cell of the printable form written into a grid of the same shape, and
    // the schema check's pass; the earlier floor visited the rows with a multiply-add and
    // read each cell once. Also the peak memory of the click above what was held.
    double decl = 0, rowPass = 0, fileBytes = 0, formCells = 0;
    // The floor the ratio is now taken against: the pass aggregating the rows by the
    // declaration's key, the file's bytes, the form's cells written into grids of the same
    // shape, and the schema check's streaming pass over the file (printed apart). The
    // first three components above are the earlier floor, printed beside it.
    double declGroups = 0, formWrite = 0, xsd = 0;
    // The click's processor time on the main thread, and two of its steps alone (processor
    // time, best of three): printed only, to compare builds on a loaded machine.
    double declCpu = 0, declPeriod = 0, declDeclared = 0;
    long declPeakKb = 0;
    {
        AnsweringDialogs folder;
        folder.Folder = std::string(std::getenv("DRAVENHOLT_HOME")) + "/bench-declarations";
        std::filesystem::create_directories(folder.Folder);
        RegisterDeclScreen(*work, st, msg, clock, nullptr, &folder);
        work->sb_DeclClick();
        auto* screen = qobject_cast<TfmDecl*>(work->Screen(QStringLiteral("sb_Decl")));
        if (!screen || !Until([&] { return work->CurrentScreen() == screen && screen->isVisible(); })) {
            std::fprintf(stderr, "the declaration screen did not open\n");
            std::_Exit(2);
        }
        const long before = bench::StatusKb("VmRSS");
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        declCpu = ThreadSeconds([&] { decl = Seconds([&] { screen->btn_declClick(); }); });
        declPeakKb = bench::StatusKb("VmHWM") - before;
        const std::string file = screen->LastFile();
        std::error_code ec;
        if (file.empty() || !std::filesystem::exists(file, ec)) {
            std::fprintf(stderr, "the declaration click wrote no file\n");
            std::_Exit(2);
        }
        const TDateTime lastDay = DateOf(st.CurDEnd);
        rowPass = Seconds([&] {
            const TRowList& rows = *st.SLAllDecl;
            long double total = 0;
            for (int i = 0; i < rows.Count(); ++i) {
                PrefetchRowAhead(rows, i);
                const TDeclaration& r = rows.Objects(i)->Data;
                if (DateOf(r.RepDate) > lastDay) continue;
                total += r.Amount * r.product->Capacity;
            }
            if (total == -1) std::puts("");
        });
        {
            // Division, then the product kind and producer key packed together, summing the
            // litres; room for as many groups as the quarter has movements, warm.
            bench::PackedKeySums sums(std::max<std::size_t>(1024, static_cast<std::size_t>(screen->Period().Moves.Count())));
            auto pass = [&] {
                const TRowList& rows = *st.SLAllDecl;
                char key[32];
                for (int i = 0; i < rows.Count(); ++i) {
                    PrefetchRowAhead(rows, i);
                    const TDeclaration& r = rows.Objects(i)->Data;
                    if (DateOf(r.RepDate) > lastDay) continue;
                    const std::string& kind = r.product->FNSCode.str();
                    const std::string& producer = r.product->prod.pId.str();
                    const std::size_t n = std::min(sizeof key, kind.size() + producer.size());
                    std::memcpy(key, kind.data(), std::min(n, kind.size()));
                    std::memcpy(key + std::min(n, kind.size()), producer.data(), n - std::min(n, kind.size()));
                    sums.Add(r.SelfKpp.str(), std::string_view(key, n), r.TypeDecl, r.Amount * r.product->Capacity);
                }
            };
            pass();
            sums.Clear();
            declGroups = Seconds(pass);
            if (sums.Count() == 0) std::puts("");
        }
        std::string bytes;
        {
            std::ifstream in(file, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const bool form11 = std::filesystem::path(file).filename().string().rfind("07_", 0) == 0;
        xsd = Seconds([&] {
            if (!XsdPasses(bytes, form11, TDeclFormat::v44)) std::fprintf(stderr, "the declaration file fails\n");
        });
        fileBytes = Seconds([&] {
            std::ofstream out(folder.Folder + "/copy.xml", std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        });
        std::string cellsRead;
        formCells = Seconds([&] {
            for (const TPrintGrid& g : screen->PrintForm().Grids)
                for (int r = 0; r < g.Grid.RowCount(); ++r)
                    for (int c = 0; c < g.Grid.ColCount(); ++c) cellsRead += g.Grid.TextView(c, r);
        });
        formWrite = OnCheaperPages([&] {
            std::array<TextGrid, 4> grids;
            return Seconds([&] {
                for (std::size_t i = 0; i < grids.size(); ++i) {
                    const TextGrid& from = screen->PrintForm().Grids[i].Grid;
                    TextGrid& to = grids[i];
                    to.SetColCount(from.ColCount());
                    to.SetRowCount(from.RowCount());
                    WriteRows(from, 0, from.RowCount(), 0, to, 0);
                }
            });
        });
        // Two of the click's steps again on their own, as the click takes them: the chosen
        // quarter's movements (and its split when the click needs one), and the records
        // table 1 declares for both forms, with the receipts of a period left without its
        // tabs, the groups and the chosen form's input the run is handed.
        for (int k = 0; k < 3; ++k) {
            TDeclPeriod period;
            period.SetCaption(std::to_string(screen->Period().Kvart) + " квартал " +
                              std::to_string(screen->Period().Year) + " года");
            const double t = ThreadSeconds([&] { period.RecomputeMovements(st); });
            declPeriod = k == 0 ? t : std::min(declPeriod, t);
            tToXml src;
            screen->AddTToXml(src, std::string());
            TMoveList declared(true);
            TRowList receipts(false);
            std::array<std::shared_ptr<const tForm7_8::RowGroups>, 2> groups;
            TDeclCollected collected;
            const double d = ThreadSeconds([&] {
                DeclaredMoves(src, clock, declared, &groups, period.TabsMade() ? nullptr : &receipts, &collected);
            });
            declDeclared = k == 0 ? d : std::min(declDeclared, d);
        }
        work->sb_MoveProductionClick();
        Until([&] { return work->CurrentScreen() == editor && editor->isVisible(); });
    }

    // "Сохранить" of kSavedRows stored sales whose quantity the user typed anew, from the
    // click to the editor shown again; the floor is a bare prepared UPDATE of the same
    // rows' amounts in one transaction, run on the same copy of the organisation after it,
    // with the UPDATEs of the old-stamp rows of those sales whose stored values the save
    // changed (the earlier floor, printed beside, updated the amounts alone).
    TMoveEditor& ed = editor->Editor();
    editor->SelectTab(fRashod);
    std::vector<std::pair<std::int64_t, std::string>> edited;
    {
        const TextGrid& g = ed.Current();
        const int keyCol = g.ColCount() - 1;
        for (int r = g.FirstDataRow(); r <= g.LastDataRow() && static_cast<int>(edited.size()) < kSavedRows; r += 7) {
            if (!ed.CanEditCell(8, r) || !g.RowEnabled(r)) continue;
            const std::string qty = g.Cell(8, r).rfind("7,25", 0) == 0 ? "8,25" : "7,25";
            if (!ed.SetCellText(8, r, qty) || !g.RowChanged(r)) continue;
            edited.emplace_back(std::stoll(g.Cell(keyCol, r)), qty);
        }
    }
    db::Database& main = *MainConnection(st).Get();
    // The old-stamp rows of the edited sales, as stored before the save.
    const std::vector<StampRow> stampsBefore = ReadStampRows(main, StampKeysOf(st, edited));
    // This start's copy of the organisation was written just now: its pages wait in the
    // system's cache for the first sync of the file, which would be the save's commit. A
    // user's register has long been on disk; the copy is brought there before the click.
    SyncFile(main.FileName());
    const double save = Seconds([&] { editor->btn_SaveClick(); });
    if (ed.CountEdit() != 0 || ed.Modified()) {
        std::fprintf(stderr, "the save left edited rows\n");
        std::_Exit(2);
    }
    const std::vector<StampRow> stampsAfter = ReadStampRows(main, StampKeysOf(st, edited));
    std::vector<const StampRow*> stampsPlain, stampsIndexed;  // rows whose columns the save changed
    for (std::size_t i = 0; i < stampsAfter.size() && i < stampsBefore.size(); ++i) {
        const StampRow& a = stampsAfter[i];
        const StampRow& b = stampsBefore[i];
        if (a.Pk != b.Pk) continue;
        if (a.Quoted[0] != b.Quoted[0] || a.Quoted[5] != b.Quoted[5]) stampsIndexed.push_back(&a);
        for (const int c : {1, 2, 3, 4, 6, 7, 8, 9})
            if (a.Quoted[static_cast<std::size_t>(c)] != b.Quoted[static_cast<std::size_t>(c)]) {
                stampsPlain.push_back(&a);
                break;
            }
    }
    double updateAmounts = 0;
    const double update = Seconds([&] {
        db::Transaction tx(main);
        db::Statement q(main, "UPDATE Declaration SET Amount = :A WHERE PK = :PK");
        for (const auto& [pk, qty] : edited) {
            q.Reset();
            q.Bind(":A", qty).Bind(":PK", pk).Exec();
        }
        db::Statement plain(main, "UPDATE Declaration SET DeclNumber = :N, DeclDate = :D, SalerINN = :SI, "
                                  "SalerKPP = :SK, Amount = :A, TM = :TM, inn = :I, kpp = :K WHERE PK = :PK");
        for (const StampRow* r : stampsPlain) {
            plain.Reset();
            plain.Bind(":N", r->Text[1]).Bind(":D", r->Text[2]).Bind(":SI", r->Text[3]).Bind(":SK", r->Text[4]);
            plain.Bind(":A", r->Text[6]).Bind(":TM", r->Text[7]).Bind(":I", r->Text[8]).Bind(":K", r->Text[9]);
            plain.Bind(":PK", r->Pk).Exec();
        }
        db::Statement indexed(main, "UPDATE Declaration SET SelfKPP = :S, EAN13 = :E WHERE PK = :PK");
        for (const StampRow* r : stampsIndexed) {
            indexed.Reset();
            indexed.Bind(":S", r->Text[0]).Bind(":E", r->Text[5]).Bind(":PK", r->Pk).Exec();
        }
        tx.Commit();
    });
    // The earlier floor, the amounts alone, on the same copy once more.
    updateAmounts = Seconds([&] {
        db::Transaction tx(main);
        db::Statement q(main, "UPDATE Declaration SET Amount = :A WHERE PK = :PK");
        for (const auto& [pk, qty] : edited) {
            q.Reset();
            q.Bind(":A", qty).Bind(":PK", pk).Exec();
        }
        tx.Commit();
    });

    // "Импорт" of a supplier's form 11 file of kDeliveries deliveries into the receipts
    // tab, from the click to the rows shown, the import wired as the program wires it with
    // a file dialog that answers the file; the floor is libxml2's parse of the file into a
    // tree plus the appended rows' texts written into a grid of their own.
    double import = 0, parse = 0, append = 0;
    int imported = 0;
    if (const char* file = std::getenv("DH_BENCH_XML")) {
        editor->SelectTab(fPrihod);
        AnsweringDialogs files;
        files.File = file;
        ui::TRegisterImports imports;
        imports.Xml = ui::XmlRegisterImport(st, msg, [&st] { return RefConnection(st).Get(); }, work);
        editor->Import = [&files, imports](ui::TfmMove& fm) { ui::RunRegisterImport(fm, files, imports); };
        const int before = ed.Current().DataRowCount();
        import = Seconds([&] { editor->btn_ImportClick(); });
        const TextGrid& g = ed.Current();
        imported = g.DataRowCount() - before;
        if (imported != kDeliveries) {
            std::fprintf(stderr, "the import added %d rows, not %d\n", imported, kDeliveries);
            std::_Exit(2);
        }
        parse = Seconds([&] {
            xmlDocPtr doc = xmlReadFile(file, nullptr, XML_PARSE_NONET | XML_PARSE_BIG_LINES);
            if (!doc) std::_Exit(2);
            xmlFreeDoc(doc);
        });
        const int first = g.LastDataRow() - imported + 1;
        append = OnCheaperPages([&] {
            TextGrid copy(g.ColCount(), imported + 1, g.FixedCols(), 1);
            return Seconds([&] { WriteRows(g, first, imported, 1, copy, 1); });
        });
    }
    // Last, as it leaves the editor's lists in the computation's order.
    const double recompute = Seconds([&] { RecomputeMovements(st, st.CurDBeg, st.CurDEnd); });
    std::printf("startup=%.6f rows=%ld rss_before_kb=%ld rss_after_kb=%ld editor=%.6f recompute=%.6f read=%.6f "
                "written=%.6f cells=%zu bytes=%zu save=%.6f saved=%zu update=%.6f update_amounts=%.6f stamps=%zu import=%.6f imported=%d parse=%.6f "
                "append=%.6f decl=%.6f row_pass=%.6f file_bytes=%.6f form_cells=%.6f decl_peak_kb=%ld "
                "decl_groups=%.6f form_write=%.6f xsd=%.6f decl_cpu=%.6f decl_period=%.6f decl_declared=%.6f "
                "editor_cpu=%.6f\n",
                startUp, rows, rssBefore, rssAfter, editorOpen, recompute, read, written, cells, bytes, save,
                edited.size(), update, updateAmounts, stampsPlain.size() + stampsIndexed.size(), import, imported, parse, append, decl, rowPass, fileBytes, formCells, declPeakKb,
                declGroups, formWrite, xsd, declCpu, declPeriod, declDeclared, editorCpu);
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

// One start in a process of its own on `root`; with `startOnly`, the start-up alone.
std::map<std::string, double> RunChild(const std::string& self, const std::string& root, bool startOnly = false) {
    const std::string cmd = std::string(startOnly ? "DH_BENCH_START_ONLY=1 " : "") + "DRAVENHOLT_HOME='" + root +
                            "' QT_QPA_PLATFORM=offscreen '" + self + "' --start";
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
    double scan2 = 0;  // the same read on two threads
    // The table read on two threads as the load's pass reads it: every column it reads, the
    // rows before the window (whose nets are the opening balances) with the window's; and
    // the opening of its two connections, apart.
    double pass = 0, open = 0;
    double openCached = 0;  // the same connections opened on the key this process has already
    // The aggregation the pass's ratio takes: every row reported up to the quarter's end, by
    // division, EAN13 and type, as the declaration's floor sums them; the quarter's movements
    // need the rows before it for their opening balances.
    double hashToEnd = 0;
    long yearRows = 0, quarterRows = 0, rowsToEnd = 0;
};

// The columns of the bare scan: those the load keeps of a row.
#define DH_SCAN_COLUMNS "PK, SELFKPP, EAN13, AMOUNT, DECLTYPE, SALERINN, SALERKPP, REPORTDATE, DECLNUMBER, DECLDATE, TM"
constexpr const char* kScanColumns = DH_SCAN_COLUMNS;
// The columns the load's pass reads of every row: those, then the producer's INN and KPP,
// which the reference markings need of every row.
constexpr const char* kPassColumns = DH_SCAN_COLUMNS ", INN, KPP";

// The table read on two threads, as the program's load reads it: each thread on a
// connection of its own over half of the table's rowids, reading `columns` of the rows
// reported before `end` and, when `start` is given, not before `start`. With `open`, the
// connections are opened inside the time, as the start-up opens them: the first with its
// key derived, the second as a reader of the first; that time is put in `*open`, and the
// opening alone, on the key the process has already, in `*openCached` when given.
double TwoThreadScan(const std::string& file, const std::string& key, const std::string& start, const std::string& end,
                     const char* columns, double* open, double* openCached = nullptr) {
    TDbConnection probe;
    probe.Set(file, key);
    std::int64_t top = 0;
    {
        db::Statement q(*probe.Get(), "SELECT MAX(rowid) FROM Declaration");
        if (q.Step()) top = q.Int(0);
    }
    probe.Close();
    std::array<db::Database, 2> connections;
    auto connect = [&] {
        if (!connections[0].Open(file, key) || !connections[1].OpenReaderOf(connections[0])) std::exit(1);
    };
    if (!open) connect();
    const int count = static_cast<int>(std::count(columns, columns + std::strlen(columns), ',')) + 1;
    const std::string sql = std::string("SELECT ") + columns +
                            " FROM Declaration WHERE rowid BETWEEN :L AND :H AND ReportDate < :E" +
                            (start.empty() ? "" : " AND ReportDate >= :B");
    std::array<std::size_t, 2> bytes{};
    auto half = [&](int part) {
        const std::int64_t lo = part == 0 ? 0 : top / 2 + 1, hi = part == 0 ? top / 2 : top;
        db::Statement q(connections[static_cast<std::size_t>(part)], sql);
        q.Bind(":L", lo).Bind(":H", hi).Bind(":E", end);
        if (!start.empty()) q.Bind(":B", start);
        std::size_t n = 0;
        while (q.Step()) {
            n += static_cast<std::size_t>(q.Int(0));
            for (int c = 1; c < count; ++c) n += q.TextView(c).size();
        }
        bytes[static_cast<std::size_t>(part)] = n;
    };
    if (open) {
        *open = Seconds(connect);
        if (openCached) *openCached = *open;
        // A start derives the file's key in a process of its own, where this process has it
        // already: a derivation over a salt of its own stands for that one.
        const std::string salt = db::NewSqlCipherSalt();
        std::string derived;
        *open += Seconds([&] { derived = db::SqlCipherRawKey(key, salt); });
        if (derived.empty()) std::exit(1);
        db::WipeKey(derived);
    }
    const double t = Seconds([&] {
        std::thread other(half, 1);
        half(0);
        other.join();
    });
    if (bytes[0] + bytes[1] == 1) std::puts("");
    return t;
}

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
            db::Statement q(*main, "SELECT " DH_SCAN_COLUMNS " FROM Declaration NOT INDEXED "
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
        f.rowsToEnd += day <= lastDay;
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
    // Those rows hold far fewer keys than rows: the table is sized for the keys, counted in a
    // first pass, so that it stays as small as the cheapest aggregation would keep it.
    auto sumToEnd = [&](bench::PackedKeySums& to) {
        for (int k = 0; k < rows.Count(); ++k) {
            PrefetchRowAhead(rows, k);
            const TDeclaration& r = rows.Objects(k)->Data;
            if (DateOf(r.RepDate) > lastDay) continue;
            to.Add(r.SelfKpp.str(), r.product->EAN13.str(), r.TypeDecl, r.Amount);
        }
    };
    std::size_t keysToEnd = 0;
    {
        bench::PackedKeySums counted(static_cast<std::size_t>(f.rowsToEnd));
        sumToEnd(counted);
        keysToEnd = counted.Count();
    }
    bench::PackedKeySums toEnd(std::max<std::size_t>(keysToEnd, 1024));
    std::vector<double> hashesToEnd;
    for (int i = 0; i <= kRuns; ++i) {
        const double h = Seconds([&] { sumToEnd(toEnd); });
        if (i > 0) hashesToEnd.push_back(h);  // the first run maps and fills the table
    }
    if (toEnd.Count() == 0) std::puts("");
    f.hashToEnd = Median(hashesToEnd);
    f.scan = Median(scans);
    {
        std::vector<double> scans2;
        for (int i = 0; i < kRuns; ++i)
            scans2.push_back(TwoThreadScan(st.FileDataBase, st.CurOrg.Inn, start, end, kScanColumns, nullptr));
        f.scan2 = Median(scans2);
        std::vector<double> passes, opens, cached;
        for (int i = 0; i < kRuns; ++i) {
            double open = 0, openCached = 0;
            passes.push_back(TwoThreadScan(st.FileDataBase, st.CurOrg.Inn, {}, end, kPassColumns, &open, &openCached));
            opens.push_back(open);
            cached.push_back(openCached);
        }
        f.pass = Median(passes);
        f.open = Median(opens);
        f.openCached = Median(cached);
    }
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
    double startRatio2 = 0;                  // the start-up against the two-thread read
    double startRatioPass = 0;               // against the pass's read, its connections opened
    double startRatioPassQuarter = 0;        // the same against the earlier floor: the quarter's rows aggregated alone, the key known
    double editorReadRatio = 0;              // the editor against the read of its texts alone
    double editorWritten = 0, editorWriteRatio = 0;  // against its texts written once into grids of the shape
    double editorCpu = 0;                            // processor time of the open, printed only
    double save = 0, update = 0, saveRatio = 0, saved = 0;
    double updateAmounts = 0, saveAmountsRatio = 0, stamps = 0;  // the earlier floor, the amounts alone
    double import = 0, importFloor = 0, importRatio = 0;
    double decl = 0, declFloor = 0, declRatio = 0, declPeakMb = 0;
    double declOldRatio = 0, declXsd = 0;  // against the earlier floor; the schema check's part of the floor
    double declCpu = 0, declPeriod = 0, declDeclared = 0;  // processor times, printed only
    double declDeclaredRatio = 0;  // the records declared against the floor's aggregation pass
};

// A fresh copy of the organisation's data root (`root` + `suffix`) for one start: the
// starts save and import, and the kept organisation must stay as it was made.
std::string CopyOrganisation(const std::string& root, const std::string& suffix = ".run",
                             const std::string& from = {}) {
    const std::string copy = root + suffix;
    std::error_code ec;
    std::filesystem::remove_all(copy, ec);
    std::filesystem::copy(from.empty() ? root : from, copy, std::filesystem::copy_options::recursive, ec);
    if (ec) {
        std::fprintf(stderr, "cannot copy %s: %s\n", root.c_str(), ec.message().c_str());
        std::exit(1);
    }
    return copy;
}

Result Measure(const std::string& self, const std::string& root) {
    Result r;
    r.root = root;
    // The first start of the organisation brings its files up to date (the tables and marks
    // a start adds once); it is shown apart and not counted, and the measured starts each
    // work on a copy of the organisation as that start left it, as a user's next start would.
    const std::string base = CopyOrganisation(root, ".base");
    r.firstStart = RunChild(self, base, true)["startup"];
    // Each start is followed by its own floor, so that a ratio compares two measurements
    // of one moment of the machine; the ratios printed are the medians of the runs' own.
    std::vector<double> starts, editors, editorFloors, memory, scans, hashes, startRatios, editorRatios;
    std::vector<double> editorWrites, editorWriteRatios, editorCpus;
    std::vector<double> updateAmounts, saveAmountsRatios, stampCounts;
    std::vector<double> editorReadRatios, saves, updates, saveRatios, imports, importFloors, importRatios;
    std::vector<double> decls, declFloors, declRatios, declPeaks, startRatios2, scans2, declOldRatios, declXsds;
    std::vector<double> startRatiosPass, passes, opens, startRatiosPassQuarter, hashesToEnd, opensCached;
    std::vector<double> declCpus, declPeriods, declDeclareds, declDeclaredRatios;
    for (int i = 0; i < kStarts; ++i) {
        const std::string copy = CopyOrganisation(root, ".run", base);
        auto f = RunChild(self, copy);
        if (f.empty()) std::exit(1);
        const Floor floor = MeasureFloor(copy);
        std::filesystem::remove_all(copy);
        editorReadRatios.push_back(f["editor"] / f["read"]);
        editorWrites.push_back(f["written"]);
        editorWriteRatios.push_back(f["editor"] / f["written"]);
        editorCpus.push_back(f["editor_cpu"]);
        saves.push_back(f["save"]);
        updates.push_back(f["update"]);
        saveRatios.push_back(f["save"] / f["update"]);
        updateAmounts.push_back(f["update_amounts"]);
        saveAmountsRatios.push_back(f["save"] / f["update_amounts"]);
        stampCounts.push_back(f["stamps"]);
        r.saved = f["saved"];
        decls.push_back(f["decl"]);
        declFloors.push_back(f["decl_groups"] + f["file_bytes"] + f["form_write"] + f["xsd"]);
        declRatios.push_back(f["decl"] / (f["decl_groups"] + f["file_bytes"] + f["form_write"] + f["xsd"]));
        declOldRatios.push_back(f["decl"] / (f["row_pass"] + f["file_bytes"] + f["form_cells"]));
        declXsds.push_back(f["xsd"]);
        declCpus.push_back(f["decl_cpu"]);
        declPeriods.push_back(f["decl_period"]);
        declDeclareds.push_back(f["decl_declared"]);
        if (f["decl_groups"] > 0) declDeclaredRatios.push_back(f["decl_declared"] / f["decl_groups"]);
        declPeaks.push_back(f["decl_peak_kb"] / 1024);
        if (f["imported"] > 0) {
            imports.push_back(f["import"]);
            importFloors.push_back(f["parse"] + f["append"]);
            importRatios.push_back(f["import"] / (f["parse"] + f["append"]));
        }
        starts.push_back(f["startup"]);
        editors.push_back(f["editor"]);
        editorFloors.push_back(f["recompute"] + f["read"]);
        scans.push_back(floor.scan);
        hashes.push_back(floor.hash);
        startRatios.push_back(f["startup"] / (floor.scan + floor.hash));
        startRatios2.push_back(f["startup"] / (floor.scan2 + floor.hash));
        scans2.push_back(floor.scan2);
        startRatiosPass.push_back(f["startup"] / (floor.pass + floor.open + floor.hashToEnd));
        startRatiosPassQuarter.push_back(f["startup"] / (floor.pass + floor.openCached + floor.hash));
        hashesToEnd.push_back(floor.hashToEnd);
        opensCached.push_back(floor.openCached);
        passes.push_back(floor.pass);
        opens.push_back(floor.open);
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
    r.editorReadRatio = Median(editorReadRatios);
    r.editorWritten = Median(editorWrites);
    r.editorWriteRatio = Median(editorWriteRatios);
    r.editorCpu = Median(editorCpus);
    r.save = Median(saves);
    r.update = Median(updates);
    r.saveRatio = Median(saveRatios);
    r.updateAmounts = Median(updateAmounts);
    r.saveAmountsRatio = Median(saveAmountsRatios);
    r.stamps = Median(stampCounts);
    r.import = Median(imports);
    r.importFloor = Median(importFloors);
    r.importRatio = Median(importRatios);
    r.startRatio2 = Median(startRatios2);
    r.floor.scan2 = Median(scans2);
    r.startRatioPass = Median(startRatiosPass);
    r.startRatioPassQuarter = Median(startRatiosPassQuarter);
    r.floor.hashToEnd = Median(hashesToEnd);
    r.floor.openCached = Median(opensCached);
    r.floor.pass = Median(passes);
    r.floor.open = Median(opens);
    r.decl = Median(decls);
    r.declFloor = Median(declFloors);
    r.declRatio = Median(declRatios);
    r.declPeakMb = Median(declPeaks);
    r.declOldRatio = Median(declOldRatios);
    r.declXsd = Median(declXsds);
    std::filesystem::remove_all(base);
    r.declCpu = Median(declCpus);
    r.declPeriod = Median(declPeriods);
    r.declDeclared = Median(declDeclareds);
    r.declDeclaredRatio = Median(declDeclaredRatios);
    return r;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--start") return Child(argc, argv);
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {250'000, bench::kDefaultRows, 2'000'000};
    // The supplier's file the starts import, made once.
    const std::string xmlFile = std::string(DH_BENCH_DATA) + "/form11-import.xml";
    std::filesystem::create_directories(DH_BENCH_DATA);
    MakeForm11File(xmlFile);
    setenv("DH_BENCH_XML", xmlFile.c_str(), 1);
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
        std::printf("  first start of the organisation, which brings its files up to date: %.2f s (not counted)\n",
                    r.firstStart);
        std::printf("  start-up to the dashboard: %.2f s; floor %.2f s (bare scan %.2f s + hash aggregation %.3f s); "
                    "ratio %.2f (target <= 2.0)\n",
                    r.startUp, floor, r.floor.scan, r.floor.hash, r.startRatio);
        std::printf("    against the window's rows read on two threads (%.2f s) + the aggregation: ratio %.2f (the "
                    "earlier floor)\n",
                    r.floor.scan2, r.startRatio2);
        std::printf("    against the table read on two threads as the load reads it, every column it reads and the "
                    "rows before the window with the window's (%.2f s), its two connections opened with the key "
                    "derived (%.3f s) + the aggregation of every row up to the quarter's end (%.3f s, the opening "
                    "balances with the quarter): ratio %.2f (target <= 2.0)\n",
                    r.floor.pass, r.floor.open, r.floor.hashToEnd, r.startRatioPass);
        std::printf("      against the same read, its connections opened on the key known already (%.3f s) + the "
                    "quarter's aggregation alone: ratio %.2f (the earlier floor)\n",
                    r.floor.openCached, r.startRatioPassQuarter);
        std::printf("  register editor's first open: %.2f s; floor %.2f s (each shown text read and written once into "
                    "grids of the same shapes); ratio %.2f (target <= 2.0)\n",
                    r.editor, r.editorWritten, r.editorWriteRatio);
        std::printf("    against one read of each shown text alone: ratio %.2f; against the recompute + that read "
                    "(%.2f s, the quarter computed at start-up): ratio %.2f; processor time of the open (every "
                    "thread) %.2f s\n",
                    r.editorReadRatio, r.editorFloor, r.editorRatio, r.editorCpu);
        std::printf("  \"Сохранить\" of %.0f edited sales, click to result: %.2f s; floor %.2f s (bare prepared UPDATEs "
                    "of the same rows and of the %.0f old-stamp rows the save changed); ratio %.2f (target <= 2.0)\n",
                    r.saved, r.save, r.update, r.stamps, r.saveRatio);
        std::printf("    against the earlier floor, the sales' amounts alone (%.2f s): ratio %.2f\n", r.updateAmounts,
                    r.saveAmountsRatio);
        if (r.import > 0)
            std::printf("  \"Импорт\" of %d deliveries (form 11 XML) into the receipts tab, click to result: %.2f s "
                        "(target < 2 s); floor %.2f s (libxml2 tree parse + the rows' texts into a grid); ratio %.2f "
                        "(target <= 2.0)\n",
                        kDeliveries, r.import, r.importFloor, r.importRatio);
        std::printf("  \"Сформировать декларацию\" of the quarter, click to the file: %.2f s; floor %.3f s (one pass "
                    "over the rows read aggregating them by division, kind and producer + the file's bytes + the "
                    "printable form's cells written into grids of its shape + the schema check's streaming pass, "
                    "%.3f s); ratio %.2f (target <= 2.0); peak memory of the click %.0f MiB above what was held "
                    "(target <= 100)\n",
                    r.decl, r.declFloor, r.declXsd, r.declRatio, r.declPeakMb);
        std::printf("    against the earlier floor (one multiply-add pass + the file's bytes + one read of the form's "
                    "cells): ratio %.2f\n",
                    r.declOldRatio);
        std::printf("    processor time of the click's main thread %.3f s; alone, the quarter's movements (and split, "
                    "where the click needs it) %.3f s, the records table 1 declares %.3f s (%.2fx the floor's "
                    "aggregation pass)\n",
                    r.declCpu, r.declPeriod, r.declDeclared, r.declDeclaredRatio);
        std::printf("  resident memory after start-up: %.0f bytes per loaded row (target <= 300)\n", r.bytesPerRow);
        std::fflush(stdout);
    }
    if (results.size() > 1) {
        std::printf("\ngrowth with the rows (times in s, ratios against their floors)\n");
        std::printf("  %10s %9s %8s %9s %6s %7s %6s %7s %6s %7s %6s %7s %6s %6s\n", "rows", "start-up", "us/row",
                    "bytes/row", "ratio", "editor", "ratio", "save", "ratio", "import", "ratio", "decl", "ratio", "MiB");
        for (const Result& r : results)
            std::printf("  %10.0f %9.2f %8.3f %9.0f %6.2f %7.2f %6.2f %7.2f %6.2f %7.2f %6.2f %7.2f %6.2f %6.0f\n",
                        r.rows, r.startUp, r.startUp * 1e6 / r.rows, r.bytesPerRow, r.startRatioPass, r.editor,
                        r.editorWriteRatio, r.save, r.saveRatio, r.import, r.importRatio, r.decl, r.declRatio,
                        r.declPeakMb);
    }
    return 0;
}
