// The working-year load, the movement computation, the register editor's fill of its grids
// and its save on the generated organisation (1,000,000 register rows unless DH_BENCH_ROWS
// says otherwise), each against the cheapest way to do the same work: a bare scan of the
// table, one hash aggregation of the loaded rows, the recomputation plus a copy of the
// grids' texts into one buffer, and a bare prepared UPDATE of the same rows. The
// organisation is built once and kept in the bench build folder.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <ctime>
#include <cstring>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unordered_map>

#include "bench/BenchOrganisation.h"
#include "bench/PackedKeySums.h"
#include "core/Clock.h"
#include "core/DateTime.h"
#include "core/Messenger.h"
#include "core/OrgDatabase.h"
#include "core/OrgSettingsStore.h"
#include "core/ProgramState.h"
#include "references/RefCaches.h"
#include "register/MoveEditor.h"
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
    int rows = bench::RowsFromEnvironment();
    // The save benchmark writes: the run works on a fresh copy of the organisation.
    std::string root = bench::FreshCopy(DH_BENCH_DATA, rows);
    Org() {
        bench::OpenOrganisation(st, msg, root, rows, 2);
        std::fprintf(stderr, "organisation of %d rows, copied to %s\n", rows, bench::OrganisationHome(root, rows).c_str());
    }
    ~Org() { FreeGlobalLists(st); }
};

Org& TheOrg() {
    static Org org;
    return org;
}

// Each measured routine runs in turn with its baselines in every iteration, so that the
// load of a shared machine weighs on all sides of a ratio alike. The "old" baselines are
// the earlier, looser ones, kept beside the honest ones so that both ratios are printed.
double gScan = 0, gLoad = 0, gHash = 0, gMoves = 0;  // seconds summed over iterations
double gScanCpu = 0, gLoadCpu = 0, gHashCpu = 0, gMovesCpu = 0;  // processor seconds likewise
double gOldScan = 0, gOldHash = 0;
double gBytesPerRow = 0, gPeakBytesPerRow = 0;
long gLoaded = 0;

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

// The bare scan: what the load reads, and no more: the eleven columns the load asks for in
// the same storage order, the key as an integer, the texts as views.
void BareScan(db::Database& main) {
    db::Statement q(main, "SELECT PK, SELFKPP, EAN13, AMOUNT, DECLTYPE, SALERINN, SALERKPP, REPORTDATE, "
                          "DECLNUMBER, DECLDATE, TM FROM Declaration NOT INDEXED");
    std::size_t bytes = 0;
    std::int64_t keys = 0;
    while (q.Step()) {
        keys += q.Int(0);
        for (int i = 1; i < 11; ++i) bytes += q.TextView(i).size();
    }
    benchmark::DoNotOptimize(bytes);
    benchmark::DoNotOptimize(keys);
}

// The earlier bare scan: every column of every row as text.
void OldBareScan(db::Database& main) {
    db::Statement q(main, "SELECT * FROM Declaration");
    std::size_t bytes = 0;
    while (q.Step())
        for (int i = 0; i < q.ColumnCount(); ++i) bytes += q.TextView(i).size();
    benchmark::DoNotOptimize(bytes);
}

// Single-pass hash aggregation of the loaded rows of the quarter by division, EAN13 and
// type, with the key packed into 24 bytes, into `sums`.
void HashAggregation(const TProgramState& st, bench::PackedKeySums& sums) {
    const TRowList& rows = *st.SLAllDecl;
    const TDateTime firstDay = DateOf(st.CurDBeg), lastDay = DateOf(st.CurDEnd);
    for (int i = 0; i < rows.Count(); ++i) {
        PrefetchRowAhead(rows, i);
        const TDeclaration& r = rows.Objects(i)->Data;
        const TDateTime day = DateOf(r.RepDate);
        if (day < firstDay || day > lastDay) continue;
        sums.Add(r.SelfKpp.str(), r.product->EAN13.str(), r.TypeDecl, r.Amount);
    }
    benchmark::DoNotOptimize(sums.Count());
}

long QuarterRows(const TProgramState& st) {
    const TDateTime firstDay = DateOf(st.CurDBeg), lastDay = DateOf(st.CurDEnd);
    long n = 0;
    for (const auto& it : *st.SLAllDecl) {
        const TDateTime day = DateOf(it.Object->Data.RepDate);
        n += day >= firstDay && day <= lastDay;
    }
    return n;
}

// The table's time is the load's; the bare scan beside it is reported as a counter.
void BM_LoadRegisterRows(benchmark::State& state) {
    Org& o = TheOrg();
    db::Database& main = *MainConnection(o.st).Get();
    double scan = 0;
    for (auto _ : state) {
        state.PauseTiming();
        scan += Seconds([&] { BareScan(main); });
        gScanCpu += gCpu;
        gOldScan += Seconds([&] { OldBareScan(main); });
        // The rows of the previous iteration are freed outside the time: a load at
        // start-up has nothing to free, and the bare scan frees nothing either.
        o.st.SLAllDecl->Clear();
        state.ResumeTiming();
        const long rssBefore = bench::StatusKb("VmRSS"), hwmBefore = bench::StatusKb("VmHWM");
        gLoad += Seconds([&] {
            LoadRegisterRows(o.st, main, *RefConnection(o.st).Get(), nullptr, nullptr, *o.st.SLAllDecl);
        });
        gLoadCpu += gCpu;
        // Only the first load grows the heap; later ones reuse the memory the first freed.
        if (!gLoaded) {
            gLoaded = o.st.SLAllDecl->Count();
            gBytesPerRow = (bench::StatusKb("VmRSS") - rssBefore) * 1024.0 / static_cast<double>(gLoaded);
            gPeakBytesPerRow = (bench::StatusKb("VmHWM") - hwmBefore) * 1024.0 / static_cast<double>(gLoaded);
        }
    }
    gScan += scan;
    state.counters["rows"] = static_cast<double>(gLoaded);
    state.counters["bare_scan_ms"] = scan * 1000 / static_cast<double>(state.iterations());
    state.counters["old_scan_ms"] = gOldScan * 1000 / static_cast<double>(state.iterations());
}

void BM_RecomputeMovements(benchmark::State& state) {
    Org& o = TheOrg();
    if (o.st.SLAllDecl->Empty())  // run on its own, without the load benchmark before it
        LoadRegisterRows(o.st, *MainConnection(o.st).Get(), *RefConnection(o.st).Get(), nullptr, nullptr,
                         *o.st.SLAllDecl);
    // Sized for the quarter's rows, which are all that go into it, and made once: the
    // computation's own tables are warm after the first run too. Emptying it is timed.
    const long quarterRows = QuarterRows(o.st);
    bench::PackedKeySums warm(static_cast<std::size_t>(quarterRows));
    HashAggregation(o.st, warm);
    double hash = 0;
    for (auto _ : state) {
        state.PauseTiming();
        hash += Seconds([&] {
            warm.Clear();
            HashAggregation(o.st, warm);
        });
        gHashCpu += gCpu;
        // The earlier baseline: a table for the whole year, freshly mapped on each call.
        gOldHash += Seconds([&] {
            bench::PackedKeySums fresh(static_cast<std::size_t>(o.st.SLAllDecl->Count()));
            HashAggregation(o.st, fresh);
        });
        state.ResumeTiming();
        gMoves += Seconds([&] { RecomputeMovements(o.st, o.st.CurDBeg, o.st.CurDEnd); });
        gMovesCpu += gCpu;
    }
    gHash += hash;
    state.counters["hash_aggregation_ms"] = hash * 1000 / static_cast<double>(state.iterations());
    state.counters["quarter_rows"] = static_cast<double>(quarterRows);
    state.counters["old_hash_ms"] = gOldHash * 1000 / static_cast<double>(state.iterations());
}

// --- the register editor ---------------------------------------------------------------

double gShow = 0, gRecompute = 0, gCopy = 0, gOldCopy = 0, gSave = 0, gUpdate = 0;
long gShowRuns = 0;
double gBytesPerCell = 0, gGridBytesPerCell = 0;
long gCells = 0, gSaved = 0;
int gBusiest = 0;

struct Editor {
    MemoryOrgSettings settings;
    FixedClock clock{EncodeDateTime(2021, 12, 31, 12, 0, 0)};
    std::unique_ptr<TMoveEditor> editor;
};

Editor& TheEditor() {
    static Editor e;
    Org& o = TheOrg();
    if (o.st.SLAllDecl->Empty()) {
        LoadRegisterRows(o.st, *MainConnection(o.st).Get(), *RefConnection(o.st).Get(), nullptr, nullptr,
                         *o.st.SLAllDecl);
        LoadOstOldAcz(o.st, *MainConnection(o.st).Get());
    }
    if (!e.editor) {
        // The quarter of the working year with the most rows.
        std::array<long, 5> perQuarter{};
        for (const auto& it : *o.st.SLAllDecl) {
            const TDateTime d = it.Object->Data.RepDate;
            if (YearOf(d) == 2021) ++perQuarter[static_cast<std::size_t>((MonthOf(d) + 2) / 3)];
        }
        gBusiest = 1;
        for (int q = 2; q <= 4; ++q)
            if (perQuarter[static_cast<std::size_t>(q)] > perQuarter[static_cast<std::size_t>(gBusiest)]) gBusiest = q;
        o.st.CurKvart = static_cast<std::uint16_t>(gBusiest);
        o.st.CurYear = 2021;
        o.st.CurDBeg = EncodeDate(2021, gBusiest * 3 - 2, 1);
        o.st.CurDEnd = IncDay(IncMonth(o.st.CurDBeg, 3), -1);
        for (int d = 0; d < kDivisions; ++d)
            if (o.st.SLKpp->IndexOf(Kpp(d)) < 0) o.st.SLKpp->Add(Kpp(d));
        e.editor = std::make_unique<TMoveEditor>(o.st, *MainConnection(o.st).Get(), *RefConnection(o.st).Get(),
                                                 e.settings, e.clock, o.msg, nullptr);
        // The movement lists exist before the editor's first fill, as after start-up.
        RecomputeMovements(o.st, o.st.CurDBeg, o.st.CurDEnd);
    }
    return e;
}

long GridCells(TMoveEditor& ed) {
    long cells = 0;
    for (int t = 0; t < 5; ++t) cells += static_cast<long>(ed.Grid(t).RowCount()) * ed.Grid(t).ColCount();
    return cells;
}

// The texts the fill stored in the five grids, each read once as it is held and appended
// to one buffer whose room is already there. Automatic row numbers and footer sums are
// made by the grid when shown, not by the fill, so they are not copied.
void CopyTexts(TMoveEditor& ed, std::string& buffer) {
    buffer.clear();
    for (int t = 0; t < 5; ++t) {
        const TextGrid& g = ed.Grid(t);
        const int rows = g.RowCount() - g.FooterRows();
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < g.ColCount(); ++c) buffer += g.TextView(c, r);
    }
    benchmark::DoNotOptimize(buffer.data());
}

// The earlier copy: every cell through Cell() twice, once to size the buffer and once to
// fill it, footer sums and row numbers included.
void OldCopyTexts(TMoveEditor& ed, std::string& buffer) {
    std::size_t bytes = 0;
    for (int t = 0; t < 5; ++t) {
        const TextGrid& g = ed.Grid(t);
        for (int r = 0; r < g.RowCount(); ++r)
            for (int c = 0; c < g.ColCount(); ++c) bytes += g.Cell(c, r).size();
    }
    buffer.resize(bytes);
    char* out = buffer.data();
    for (int t = 0; t < 5; ++t) {
        const TextGrid& g = ed.Grid(t);
        for (int r = 0; r < g.RowCount(); ++r)
            for (int c = 0; c < g.ColCount(); ++c) {
                const std::string& s = g.Cell(c, r);
                std::memcpy(out, s.data(), s.size());
                out += s.size();
            }
    }
    benchmark::DoNotOptimize(buffer.data());
}

void BM_ShowDataAll(benchmark::State& state) {
    Org& o = TheOrg();
    Editor& e = TheEditor();
    TMoveEditor& ed = *e.editor;
    std::string buffer;
    double recompute = 0, copy = 0;
    for (auto _ : state) {
        if (!gCells) {
            // The first fill on empty grids: what the grids hold is what it added.
            const long before = bench::StatusKb("VmRSS");
            gShow += Seconds([&] { ed.ShowDataAll(); });
            gCells = GridCells(ed);
            state.PauseTiming();
            RecomputeMovements(o.st, o.st.CurDBeg, o.st.CurDEnd);  // its lists existed before the fill
            const long after = bench::StatusKb("VmRSS");
            gBytesPerCell = (after - before) * 1024.0 / static_cast<double>(gCells);
            // The grids alone: the same cells copied into five fresh grids.
            const long copyBefore = bench::StatusKb("VmRSS");
            {
                std::vector<std::unique_ptr<TextGrid>> copies;
                for (int t = 0; t < 5; ++t) {
                    const TextGrid& src = ed.Grid(t);
                    auto g = std::make_unique<TextGrid>(src.ColCount(), src.RowCount(), src.FixedCols(),
                                                        src.FixedRows());
                    for (int r = 0; r < src.RowCount(); ++r) {
                        g->SetRowColor(r, src.RowColor(r), src.RowFontColor(r));
                        for (int c = 0; c < src.ColCount(); ++c) {
                            g->SetCell(c, r, src.Cell(c, r));
                            g->SetObject(c, r, src.Object(c, r));
                            g->SetCellColor(c, r, src.CellColor(c, r), src.CellFontColor(c, r));
                        }
                    }
                    copies.push_back(std::move(g));
                }
                gGridBytesPerCell = (bench::StatusKb("VmRSS") - copyBefore) * 1024.0 / static_cast<double>(gCells);
            }
            state.ResumeTiming();
        } else {
            gShow += Seconds([&] { ed.ShowDataAll(); });
        }
        state.PauseTiming();
        recompute += Seconds([&] { RecomputeMovements(o.st, o.st.CurDBeg, o.st.CurDEnd); });
        if (buffer.empty()) CopyTexts(ed, buffer);  // its room, made once
        copy += Seconds([&] { CopyTexts(ed, buffer); });
        {
            std::string fresh;
            gOldCopy += Seconds([&] { OldCopyTexts(ed, fresh); });
        }
        state.ResumeTiming();
    }
    gRecompute += recompute;
    gCopy += copy;
    gShowRuns += static_cast<long>(state.iterations());
    state.counters["quarter"] = gBusiest;
    state.counters["cells"] = static_cast<double>(gCells);
    state.counters["recompute_ms"] = recompute * 1000 / static_cast<double>(state.iterations());
    state.counters["copy_ms"] = copy * 1000 / static_cast<double>(state.iterations());
    state.counters["old_copy_ms"] = gOldCopy * 1000 / static_cast<double>(state.iterations());
}

// 10,000 stored sales of the shown tab get a new quantity; the save writes them against a
// bare prepared UPDATE of the same rows' amounts in one transaction.
void BM_SaveEditedRows(benchmark::State& state) {
    Org& o = TheOrg();
    Editor& e = TheEditor();
    TMoveEditor& ed = *e.editor;
    // A save follows the fill of the grids it saves (the benchmark before recomputed the
    // movements since, which reorders the tab lists).
    ed.ShowDataAll();
    ed.ChangeTab(fRashod);
    TextGrid& g = ed.Current();
    const int keyCol = g.ColCount() - 1;
    db::Database& main = *MainConnection(o.st).Get();
    double update = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        std::vector<std::pair<std::int64_t, std::string>> rows;
        for (int r = g.FirstDataRow(); r <= g.LastDataRow() && rows.size() < 10'000; r += 10) {
            const std::string qty = std::to_string(round) + ",5";
            g.SetCell(8, r, qty + "0000");
            g.SetRowChanged(r, true);
            rows.emplace_back(std::stoll(g.Cell(keyCol, r)), qty);
        }
        gSaved = static_cast<long>(rows.size());
        update += Seconds([&] {
            db::Transaction tx(main);
            db::Statement q(main, "UPDATE Declaration SET Amount = :A WHERE PK = :PK");
            for (const auto& [pk, qty] : rows) {
                q.Reset();
                q.Bind(":A", qty).Bind(":PK", pk).Exec();
            }
            tx.Commit();
        });
        state.ResumeTiming();
        gSave += Seconds([&] {
            if (!ed.WriteChanges().Ok) std::abort();
        });
        state.PauseTiming();
        for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r) g.SetRowChanged(r, false);
        state.ResumeTiming();
    }
    gUpdate += update;
    state.counters["rows"] = static_cast<double>(gSaved);
    state.counters["bare_update_ms"] = update * 1000 / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK(BM_LoadRegisterRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RecomputeMovements)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShowDataAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveEditedRows)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TheOrg();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("rows loaded: %ld\n", gLoaded);
    if (gScan > 0 && gLoad > 0)
        std::printf("LoadRegisterRows / bare scan of the load's columns: %.2fx (target <= 1.5x); processor time "
                    "%.2fx; old baseline (SELECT * as text) %.2fx\n",
                    gLoad / gScan, gLoadCpu / gScanCpu, gOldScan > 0 ? gLoad / gOldScan : 0.0);
    if (gHash > 0 && gMoves > 0)
        std::printf("RecomputeMovements / warm hash aggregation sized for the quarter: %.2fx (target <= 3.0x); "
                    "processor time %.2fx; old baseline (sized for the year, fresh) %.2fx\n",
                    gMoves / gHash, gMovesCpu / gHashCpu, gOldHash > 0 ? gMoves / gOldHash : 0.0);
    std::printf("memory per loaded row: %.0f bytes resident, %.0f bytes peak (target <= 256)\n", gBytesPerRow,
                gPeakBytesPerRow);
    if (gShow > 0 && gRecompute + gCopy > 0)
        std::printf("ShowDataAll (quarter %d, %ld cells) / (recompute + one read of each stored text): %.2fx "
                    "(target <= 2.0x); old baseline (Cell() twice, footers) %.2fx\n",
                    gBusiest, gCells, gShow / (gRecompute + gCopy), gShow / (gRecompute + gOldCopy));
    if (gShow > 0 && gShowRuns > 0 && gCopy > 0) {
        // The fill's own share: what ShowDataAll takes beyond the recomputation it starts with.
        const double fill = (gShow - gRecompute) * 1000 / static_cast<double>(gShowRuns);
        std::printf("  of it the fill of the grids (ShowDataAll - recompute): %.0f ms, %.0f ns per cell; copy of the "
                    "texts %.0f ms; fill / copy %.2fx\n",
                    fill, fill * 1e6 / static_cast<double>(gCells), gCopy * 1000 / static_cast<double>(gShowRuns),
                    (gShow - gRecompute) / gCopy);
    }
    if (gCells > 0)
        std::printf("memory per grid cell: %.1f bytes resident for the grids alone (target <= 40); %.1f for the "
                    "whole fill with its error lists and the snapshot of the tab shown\n",
                    gGridBytesPerCell, gBytesPerCell);
    if (gSave > 0 && gUpdate > 0)
        std::printf("saving %ld edited rows / bare prepared UPDATE: %.2fx (target <= 1.5x)\n", gSaved,
                    gSave / gUpdate);
    return 0;
}
