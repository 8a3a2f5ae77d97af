// The declaration build of the busiest quarter of the generated organisation: the
// builder's grouping and the bytes of the file, against libxml2's serialisation alone of
// the same document tree built beforehand.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "bench/BenchOrganisation.h"
#include "core/DateTime.h"
#include "core/Messenger.h"
#include "core/OrgDatabase.h"
#include "core/ProgramState.h"
#include "core/WorkingPeriod.h"
#include "declarations/DeclXmlBytes.h"
#include "declarations/DeclXmlWriter.h"
#include "declarations/Form78.h"
#include "references/RefCaches.h"
#include "register/Movements.h"
#include "register/RegisterLoad.h"
#include "register/RegisterRows.h"

using namespace dh;
using bench::kDivisions;
using bench::Kpp;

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

    Org() {
        bench::OpenOrganisation(st, msg, DH_BENCH_DATA, bench::RowsFromEnvironment(), 2);
        LoadRegisterRows(st, *MainConnection(st).Get(), *RefConnection(st).Get(), nullptr, nullptr, *st.SLAllDecl);
        // The quarter of the working year with the most rows.
        std::array<long, 5> perQuarter{};
        for (const auto& it : *st.SLAllDecl) {
            const TDateTime d = it.Object->Data.RepDate;
            if (YearOf(d) == st.NowYear) ++perQuarter[static_cast<std::size_t>(KvartOfMonth(MonthOf(d)))];
        }
        for (int q = 1; q <= 4; ++q)
            if (perQuarter[static_cast<std::size_t>(q)] > quarterRows) quarterRows = perQuarter[static_cast<std::size_t>(kvart = q)];
        // The counters the declaration screen refuses a quarter by: rows in error per tab,
        // negative opening and closing balances.
        for (int q = 1; q <= 4; ++q) {
            RecomputeMovements(st, Kvart_Beg(q, st.NowYear), Kvart_End(q, st.NowYear));
            std::fprintf(stderr, "quarter %d: %ld rows; rows in error per tab, negative openings and closings:", q,
                         perQuarter[static_cast<std::size_t>(q)]);
            for (int c = 0; c < 7; ++c) std::fprintf(stderr, " %d", st.CountErr[static_cast<std::size_t>(c)]);
            std::fprintf(stderr, "\n");
        }
        st.CurKvart = static_cast<std::uint16_t>(kvart);
        st.CurYear = st.NowYear;
        st.CurDBeg = Kvart_Beg(kvart, st.NowYear);
        st.CurDEnd = Kvart_End(kvart, st.NowYear);
        RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
    }
    ~Org() { FreeGlobalLists(st); }

    tToXml Input() {
        tToXml in;
        in.Path = DH_BENCH_DATA;
        in.exe_version_ = "bench";
        in.SLOstatkiKpp = st.SLOstatkiKpp.get();
        in.SLAllDecl_ = st.SLAllDecl.get();
        in.SLOborotKpp_ = st.SLOborotKpp.get();
        for (int d = 0; d < kDivisions; ++d) in.slkpp_.push_back(Kpp(d));
        in.que1_sql_ = MainConnection(st).Get();
        in.que2_sql_ = RefConnection(st).Get();
        in.cbAllKvart = QuarterCaption(kvart, st.NowYear);
        in.dB = st.CurDBeg;
        in.dE = st.CurDEnd;
        in.f11 = true;
        in.CiKvart = kvart;
        in.CiYear = st.NowYear;
        in.CurKvart = kvart;
        in.CurYear = st.NowYear;
        in.forg = st.CurOrg;
        in.NowYear_ = st.NowYear;
        return in;
    }
};

Org& TheOrg() {
    static Org org;
    return org;
}

double Seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double gBuild = 0, gSerialise = 0, gPass = 0;
double gCollect = 0, gWrite = 0;  // the build's two steps, summed over its runs
std::size_t gBytes = 0, gSkipped = 0, gNegative = 0;
std::string gLines;  // the skipped-data and negative-movement lines of the last build

// Less than any build does with the rows: one visit of every loaded row up to the
// quarter's end (the earlier ones make the opening balances), its quantity added by type
// into eight totals: no grouping, no texts, no tree.
void RowPass(const Org& o) {
    const TRowList& rows = *o.st.SLAllDecl;
    const TDateTime lastDay = DateOf(o.st.CurDEnd);
    std::array<long double, 8> byType{};
    for (int i = 0; i < rows.Count(); ++i) {
        PrefetchRowAhead(rows, i);
        const TDeclaration& r = rows.Objects(i)->Data;
        if (DateOf(r.RepDate) > lastDay) continue;
        byType[static_cast<std::size_t>(r.TypeDecl) & 7] += r.Amount * r.product->Capacity;
    }
    benchmark::DoNotOptimize(byType);
}

// The run's own work: grouping, then the bytes of the file.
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
    // The same tree, built once outside the time of the baseline.
    tForm7_8 b(o.clock);
    b.Src = o.Input();
    TStringList skipped, negative;
    const xml::Document tree = BuildDeclXml(b.CollectXmlInput(skipped, negative));
    double serialise = 0;
    for (auto _ : state) {
        state.PauseTiming();
        serialise += Seconds([&] { gBytes = tree.SaveToString().size(); });
        gPass += Seconds([&] { RowPass(o); });
        state.ResumeTiming();
        gBuild += Seconds([&] { benchmark::DoNotOptimize(BuildDeclaration(o).size()); });
    }
    gSerialise += serialise;
    state.counters["collect_ms"] = gCollect * 1000 / static_cast<double>(state.iterations());
    state.counters["write_ms"] = gWrite * 1000 / static_cast<double>(state.iterations());
    state.counters["serialise_ms"] = serialise * 1000 / static_cast<double>(state.iterations());
    state.counters["row_pass_ms"] = gPass * 1000 / static_cast<double>(state.iterations());
}

}  // namespace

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
    std::printf("quarter %d of %d: %ld rows, %zu bytes of XML, %zu skipped-data lines, %zu negative-movement lines\n",
                o.kvart, static_cast<int>(o.st.NowYear), o.quarterRows, gBytes, gSkipped, gNegative / 3);
    if (gSerialise > 0 && gBuild > 0)
        std::printf("declaration build / libxml2 serialisation: %.2fx (target <= 2.0x)\n", gBuild / gSerialise);
    if (gSerialise > 0 && gPass > 0 && gBuild > 0)
        std::printf("declaration build / (one pass over the rows + libxml2 serialisation): %.2fx\n",
                    gBuild / (gPass + gSerialise));
    return 0;
}
