// The declaration run of the busiest quarter of the generated organisation, as the
// declaration screen starts it: the program's own run (TDeclRun::toXml) on what the screen
// hands it after the start-up's load and its own recomputation of the chosen quarter, to
// the written file that passed the schema check. The run has no certificate, so it stops
// before signing: signing needs a key container and a PIN, and its cost is the file's
// cryptography, which neither grows with the rows grouped nor has a part in the floor.
//
// The floor, measured in the same run: one visit of every row the run reads (the rows up
// to the quarter's end), one hash pass grouping the same rows by division, product and
// type, and libxml2's serialisation of the same document built beforehand. The earlier
// benchmark's figure (the builder's grouping and bytes alone, from movements computed
// before the time, against the serialisation alone) is measured beside it.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "bench/BenchOrganisation.h"
#include "bench/PackedKeySums.h"
#include "core/DateTime.h"
#include "core/Messenger.h"
#include "core/OrgDatabase.h"
#include "core/ProgramState.h"
#include "core/WorkingPeriod.h"
#include "declarations/DeclPeriod.h"
#include "declarations/DeclRun.h"
#include "declarations/DeclXmlBytes.h"
#include "declarations/DeclXmlWriter.h"
#include "declarations/Form78.h"
#include "declarations/XsdCheck.h"
#include "declarations/XsdValidator.h"
#include "register/Movements.h"
#include "register/RegisterLoad.h"
#include "register/RegisterRows.h"
#include "resources/Schemas.h"

using namespace dh;
namespace fs = std::filesystem;

namespace {

class QuietMessenger : public Messenger {
public:
    int ShowMsg(const std::string&, int) override { return 1; }
    int ShowInputMsg(const std::string&, int, std::string&, bool) override { return 1; }
    void ClearInput() override {}
};

struct Org {
    TProgramState st;
    QuietMessenger msg;
    FixedClock clock{EncodeDateTime(2021, 12, 31, 12, 0, 0)};
    int kvart = 0;
    long quarterRows = 0;
    TDeclPeriod period;  // the screen's lists of the chosen quarter
    std::string out = std::string(DH_BENCH_DATA) + "/declarations";

    Org() {
        const int rows = bench::RowsFromEnvironment();
        // The start-up: the working quarter is the second; its load and movements.
        // The run may write to the organisation's databases: it works on a fresh copy.
        const std::string root = bench::FreshCopy(DH_BENCH_DATA, rows);
        bench::OpenOrganisation(st, msg, root, rows, 2);
        std::fprintf(stderr, "organisation of %d rows, copied to %s\n", rows, bench::OrganisationHome(root, rows).c_str());
        db::Database& main = *MainConnection(st).Get();
        LoadRegisterRows(st, main, *RefConnection(st).Get(), nullptr, nullptr, *st.SLAllDecl);
        LoadOstOldAcz(st, main);
        RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
        // The quarter of the working year with the most rows.
        std::array<long, 5> perQuarter{};
        for (const auto& it : *st.SLAllDecl) {
            const TDateTime d = it.Object->Data.RepDate;
            if (YearOf(d) == st.NowYear) ++perQuarter[static_cast<std::size_t>(KvartOfMonth(MonthOf(d)))];
        }
        for (int q = 1; q <= 4; ++q)
            if (perQuarter[static_cast<std::size_t>(q)] > quarterRows)
                quarterRows = perQuarter[static_cast<std::size_t>(kvart = q)];
        // What the screen checks before a run: the requisites, and per quarter the counters
        // it refuses a quarter by (rows in error per tab, negative openings and closings).
        for (const std::string& m : DeclRequisitesMessages(st)) std::fprintf(stderr, "requisites: %s\n", m.c_str());
        for (int q = 1; q <= 4; ++q) {
            TDeclPeriod p;
            p.SetCaption(QuarterCaption(q, st.NowYear));
            p.Recompute(st);
            std::fprintf(stderr, "quarter %d: %ld rows; rows in error per tab, negative openings and closings:", q,
                         perQuarter[static_cast<std::size_t>(q)]);
            for (int c = 0; c < 7; ++c) std::fprintf(stderr, " %d", p.CountErr[static_cast<std::size_t>(c)]);
            std::fprintf(stderr, "\n");
        }
        period.SetCaption(QuarterCaption(kvart, st.NowYear));
        period.Recompute(st);
        if (!DeclRequisitesMessages(st).empty() || HasMoveErrors(period.CountErr)) {
            std::fprintf(stderr, "the declaration screen would refuse quarter %d\n", kvart);
            std::abort();
        }
        std::error_code ec;
        fs::remove_all(out, ec);
        fs::create_directories(out, ec);
    }
    ~Org() { FreeGlobalLists(st); }

    // As the screen fills it (TfmDecl::AddTToXml): form 11, a primary declaration, no
    // certificate, no server copy.
    tToXml Input() {
        tToXml in;
        in.Path = out;
        in.SLOstatkiKpp = &period.Balances;
        in.SLOborotKpp_ = &period.Moves;
        in.SLAllDecl_ = st.SLAllDecl.get();
        in.que2_sql_ = RefConnection(st).Get();
        in.que1_sql_ = MainConnection(st).Get();
        in.cbAllKvart = QuarterCaption(kvart, st.NowYear);
        in.dB = period.DBeg;
        in.dE = period.DEnd;
        in.f11 = true;
        in.rbf43 = true;
        in.CiKvart = period.Kvart;
        in.CiYear = period.Year;
        in.seKor = 1;
        in.CurKvart = st.CurKvart;
        in.CurYear = st.CurYear;
        in.forg = st.CurOrg;
        for (int i = 0; i < st.SLKpp->Count(); ++i) in.slkpp_.push_back(st.SLKpp->Strings(i));
        in.exe_version_ = "bench";
        in.NowYear_ = st.NowYear;
        in.NameProg = "Dravenholt";
        in.findecp = false;
        in.fSert_ = st.CurSert;
        in.chk_declTL = false;
        return in;
    }
};

Org& TheOrg() {
    static Org org;
    return org;
}

// Processor time of the process, page faults included: on a machine shared with other
// work it shows the work done where the clock on the wall also shows the waits for a
// processor.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
double gCpu = 0;  // processor seconds of the last Seconds call

double Seconds(const std::function<void()>& f) {
    const double c0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    gCpu = CpuSeconds() - c0;
    return wall;
}

double gRun = 0, gPass = 0, gHash = 0, gSerialise = 0;
double gRunCpu = 0, gFloorCpu = 0;
double gFirstRun = 0;  // the first run of the process, before any of its memory is warm  // processor seconds of the run and of the floor's three parts
double gBuild = 0, gCollect = 0, gWrite = 0;  // the earlier benchmark's build and its two steps
long gRuns = 0, gBuilds = 0;
std::size_t gBytes = 0, gFileBytes = 0, gSkipped = 0, gNegative = 0;
std::string gSchema;       // the outside check of the run's file
std::string gLines;        // the skipped-data and negative-movement lines of the last build

// One visit of every row the run reads (those up to the quarter's end: the earlier ones
// make the opening balances), its quantity in decalitres added by type into eight totals:
// no grouping, no texts, no tree.
void RowPass(const Org& o) {
    const TRowList& rows = *o.st.SLAllDecl;
    const TDateTime lastDay = DateOf(o.period.DEnd);
    std::array<long double, 8> byType{};
    for (int i = 0; i < rows.Count(); ++i) {
        PrefetchRowAhead(rows, i);
        const TDeclaration& r = rows.Objects(i)->Data;
        if (DateOf(r.RepDate) > lastDay) continue;
        byType[static_cast<std::size_t>(r.TypeDecl) & 7] += r.Amount * r.product->Capacity;
    }
    benchmark::DoNotOptimize(byType);
}

// The same rows grouped once by division, EAN13 and type in a warm table sized for them.
void HashPass(const Org& o, bench::PackedKeySums& sums) {
    sums.Clear();
    const TRowList& rows = *o.st.SLAllDecl;
    const TDateTime lastDay = DateOf(o.period.DEnd);
    for (int i = 0; i < rows.Count(); ++i) {
        PrefetchRowAhead(rows, i);
        const TDeclaration& r = rows.Objects(i)->Data;
        if (DateOf(r.RepDate) > lastDay) continue;
        sums.Add(r.SelfKpp.str(), r.product->EAN13.str(), r.TypeDecl, r.Amount * r.product->Capacity);
    }
    benchmark::DoNotOptimize(sums.Count());
}

long RowsUpToQuarterEnd(const Org& o) {
    long n = 0;
    const TDateTime lastDay = DateOf(o.period.DEnd);
    for (const auto& it : *o.st.SLAllDecl) n += DateOf(it.Object->Data.RepDate) <= lastDay;
    return n;
}

void RemoveFiles(const std::string& folder) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) fs::remove(e.path(), ec);
}

// The program's run. Aborts when it does not end as a clean run without a certificate
// ends: the file written, nothing on the error tab.
void Run(Org& o) {
    TDeclRun run(o.st, o.msg, o.clock, nullptr);
    tToXml src = o.Input();
    const double t = Seconds([&] { run.toXml(src); });
    if (gRuns == 0) gFirstRun = t;
    gRun += t;
    gRunCpu += gCpu;
    ++gRuns;
    const std::string expected =
        std::string(kDeclHeadOk) + kDeclSep + kDeclNoCert + kDeclSep + kDeclCopyNotStored;
    if (run.Failed || run.FileName.empty() || run.memoErr.Count() > 0 || run.RezInf != expected) {
        std::fprintf(stderr, "the declaration run did not end cleanly: %s\n", run.RezInf.c_str());
        for (int i = 0; i < run.memoErr.Count(); ++i) std::fprintf(stderr, "  %s\n", run.memoErr.Strings(i).c_str());
        std::abort();
    }
    std::error_code ec;
    gFileBytes = static_cast<std::size_t>(fs::file_size(run.FileName, ec));
    if (gSchema.empty()) {
        // The run checked its file against the embedded schema (its clean result says the
        // check passed); the file is checked again here through the validator's tree, the
        // way a failing file is checked, so that the check's own text can be shown.
        TXSDValidator v;
        int line = -1;
        std::string failedAt;
        if (!v.ParseXmlFile(run.FileName) || !v.AddXsd(resources::XsdForm11_44()) || !v.Valid(line, failedAt))
            gSchema = "FAILED: " + v.ERROR_STR;
        else
            gSchema = std::string("passed (") + kXsdPassed + ")";
    }
    // A copy of the run's file for comparing two versions of the run byte by byte.
    if (const char* copy = std::getenv("DH_BENCH_DECL_RUN_COPY")) fs::copy_file(run.FileName, copy, fs::copy_options::overwrite_existing, ec);
    RemoveFiles(o.out);
}

void BM_DeclarationRun(benchmark::State& state) {
    Org& o = TheOrg();
    // The same document, built once outside the time of the floor.
    tForm7_8 b(o.clock);
    b.Src = o.Input();
    TStringList skipped, negative;
    const xml::Document tree = BuildDeclXml(b.CollectXmlInput(skipped, negative));
    bench::PackedKeySums sums(static_cast<std::size_t>(RowsUpToQuarterEnd(o)));
    HashPass(o, sums);
    for (auto _ : state) {
        state.PauseTiming();
        gSerialise += Seconds([&] { gBytes = tree.SaveToString().size(); });
        gFloorCpu += gCpu;
        gPass += Seconds([&] { RowPass(o); });
        gFloorCpu += gCpu;
        gHash += Seconds([&] { HashPass(o, sums); });
        gFloorCpu += gCpu;
        state.ResumeTiming();
        Run(o);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["run_ms"] = gRun * 1000 / n;
    state.counters["row_pass_ms"] = gPass * 1000 / n;
    state.counters["hash_pass_ms"] = gHash * 1000 / n;
    state.counters["serialise_ms"] = gSerialise * 1000 / n;
}

// The earlier benchmark: the builder's grouping, then the bytes of the file, on the
// screen's movements computed before the time.
std::string BuildDeclaration(Org& o) {
    tForm7_8 b(o.clock);
    b.Src = o.Input();
    TStringList skipped, negative;
    TDeclXmlInput in;
    gCollect += Seconds([&] { in = b.CollectXmlInput(skipped, negative); });
    gSkipped = static_cast<std::size_t>(skipped.Count());
    gNegative = static_cast<std::size_t>(negative.Count());
    gLines.clear();
    for (const TStringList* l : {&skipped, &negative})
        for (int i = 0; i < l->Count(); ++i) gLines += l->Strings(i) + "\n";
    std::string bytes;
    gWrite += Seconds([&] { bytes = DeclXmlBytes(in); });
    return bytes;
}

void BM_DeclarationBuild(benchmark::State& state) {
    Org& o = TheOrg();
    gCollect = gWrite = 0;  // a dump before the benchmark is not counted
    for (auto _ : state) gBuild += Seconds([&] { benchmark::DoNotOptimize(BuildDeclaration(o).size()); });
    gBuilds += static_cast<long>(state.iterations());
    const double n = static_cast<double>(state.iterations());
    state.counters["collect_ms"] = gCollect * 1000 / n;
    state.counters["write_ms"] = gWrite * 1000 / n;
}

}  // namespace

BENCHMARK(BM_DeclarationRun)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeclarationBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Org& o = TheOrg();
    // One file of the build for comparing two versions of the builder byte by byte.
    if (const char* dump = std::getenv("DH_BENCH_DECL_DUMP")) {
        const std::string bytes = BuildDeclaration(o);
        if (std::FILE* f = std::fopen(dump, "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fwrite(gLines.data(), 1, gLines.size(), f);
            std::fclose(f);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("quarter %d of %d: %ld rows, %zu bytes of XML written, %zu skipped-data lines, %zu negative-movement "
                "groups\n",
                o.kvart, static_cast<int>(o.st.NowYear), o.quarterRows, gFileBytes, gSkipped, gNegative / 3);
    if (!gSchema.empty()) std::printf("the run's file against the embedded schema: %s\n", gSchema.c_str());
    if (gRuns > 0 && gPass + gHash + gSerialise > 0)
        std::printf("declaration run / (row pass + hash pass + libxml2 serialisation): %.2fx (target <= 2.0x); "
                    "processor time %.2fx; run %.0f ms, floor %.0f ms (%.0f + %.0f + %.0f)\n",
                    gRun / (gPass + gHash + gSerialise), gFloorCpu > 0 ? gRunCpu / gFloorCpu : 0.0, gRun * 1000 / static_cast<double>(gRuns),
                    (gPass + gHash + gSerialise) * 1000 / static_cast<double>(gRuns),
                    gPass * 1000 / static_cast<double>(gRuns), gHash * 1000 / static_cast<double>(gRuns),
                    gSerialise * 1000 / static_cast<double>(gRuns));
    if (gRuns > 0) std::printf("  the first run of the process: %.0f ms\n", gFirstRun * 1000);
    if (gRuns > 0 && gBuilds > 0 && gSerialise > 0) {
        const double build = gBuild / static_cast<double>(gBuilds), serialise = gSerialise / static_cast<double>(gRuns),
                     pass = gPass / static_cast<double>(gRuns);
        std::printf("old figures: declaration build / libxml2 serialisation %.2fx; build / (row pass + "
                    "serialisation) %.2fx\n",
                    build / serialise, build / (pass + serialise));
    }
    return 0;
}
