// The register editor's XML import of a supplier's form 11 file of 50,000 deliveries into
// the receipts grid, against libxml2's own parse of the same file into a tree; and the
// import's peak memory above what the open editor held before, against the file's size.
// A small organisation of its own is made in the bench build folder on every run.
#include <libxml/parser.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/Clock.h"
#include "core/DateTime.h"
#include "core/Messenger.h"
#include "core/OrgDatabase.h"
#include "core/OrgSettingsStore.h"
#include "core/ProgramState.h"
#include "core/WorkingPeriod.h"
#include "platform/text/Text.h"
#include "platform/xml/XmlLean.h"
#include "references/ProductKinds.h"
#include "register/MoveEditor.h"
#include "register/Movements.h"
#include "register/RegisterLoad.h"
#include "transfer/XmlImport.h"
#include "transfer/XmlReaders.h"

using namespace dh;

namespace {

constexpr int kDeliveries = 50'000;
constexpr int kProducers = 20;
const char* const kInn = "7701234560";
const char* const kKpp = "590101001";

class QuietMessenger : public Messenger {
public:
    int ShowMsg(const std::string&, int) override { return 1; }
    int ShowInputMsg(const std::string&, int, std::string&, bool) override { return 1; }
    void ClearInput() override {}
};

long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string k = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(k, 0) == 0) return std::atol(line.c_str() + k.size());
    return -1;
}
// Resets the peak resident size to the current one (Linux: clear_refs 5).
bool ResetPeak() {
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    return static_cast<bool>(f);
}

std::string MakeFile(const std::string& path) {
    std::string s = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Файл ВерсФорм=\"4.31\">\n"
                    "<ФормаОтч НомФорм=\"11\" ПризПериодОтч=\"6\" ГодПериодОтч=\"2021\"/>\n<Справочники>\n";
    for (int p = 0; p < kProducers; ++p)
        s += "<ПроизводителиИмпортеры ИДПроизвИмп=\"" + std::to_string(p + 1) + "\" П000000000004=\"Завод " +
             std::to_string(p + 1) + "\" П000000000005=\"1234567894\" П000000000006=\"5001" +
             std::to_string(10000 + p) + "\"/>\n";
    s += "<Поставщики П000000000007=\"ООО Поставщик\">\n<ЮЛ П000000000009=\"7707083893\" П000000000010=\"770701001\"/>\n"
         "</Поставщики>\n</Справочники>\n<Документ>\n<Организация>\n<Реквизиты ИННЮЛ=\"7701234560\"/>\n"
         "</Организация>\n<ОбъемОборота НаличиеОборота=\"true\" КППЮЛ=\"590101001\">\n";
    const char* kinds[] = {"200", "261", "262", "263"};
    int n = 0;
    for (const char* kind : kinds) {
        s += "<Оборот П000000000003=\"" + std::string(kind) + "\">\n";
        for (int p = 0; p < kProducers; ++p) {
            s += "<СведПроизвИмпорт ИдПроизвИмп=\"" + std::to_string(p + 1) + "\">\n<Поставщик>\n";
            const int lines = kDeliveries / (4 * kProducers);
            for (int i = 0; i < lines; ++i, ++n) {
                char date[16];
                std::snprintf(date, sizeof date, "%02d.%02d.2021", 1 + n % 28, 4 + n % 3);
                s += "<Продукция П200000000013=\"" + std::string(date) + "\" П200000000014=\"Н-" + std::to_string(n) +
                     "\" П200000000015=\"\" П200000000016=\"" + std::to_string(1 + n % 7) + ".125\"/>\n";
            }
            s += "</Поставщик>\n</СведПроизвИмпорт>\n";
        }
        s += "</Оборот>\n";
    }
    s += "</ОбъемОборота>\n</Документ>\n</Файл>\n";
    const std::string bytes = text::Utf8ToCp1251(s);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return bytes;
}

template <class F>
double Seconds(F f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main() {
    const std::string home = std::string(DH_BENCH_DATA) + "/xml";
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    setenv("DRAVENHOLT_HOME", home.c_str(), 1);

    TProgramState st;
    QuietMessenger msg;
    st.CurOrg.Inn = kInn;
    st.CurOrg.Kpp0 = kKpp;
    st.SelKpp = kKpp;
    st.NowYear = 2021;
    st.CurYear = 2021;
    st.CurKvart = 2;
    st.CurDBeg = EncodeDate(2021, 4, 1);
    st.CurDEnd = EncodeDate(2021, 6, 30);
    SetOrgPaths(st, kInn);
    CreateGlobalLists(st);
    if (!CreateOrgDbFiles(st, msg)) return 1;
    db::Database& main = *MainConnection(st).Get();
    db::Database& ref = *RefConnection(st).Get();
    st.SLKpp->Add(kKpp);
    FillFNSCodeList(st);
    FixedClock clock{EncodeDateTime(2021, 5, 15, 10, 0, 0)};
    BuildQuarterList(st, clock);
    st.IndexKvart = IndexOfWorkingQuarter(st);
    LoadRegisterRows(st, main, ref, nullptr, nullptr, *st.SLAllDecl);
    RecomputeMovements(st, st.CurDBeg, st.CurDEnd);

    const std::string file = home + "/form11.xml";
    const std::size_t size = MakeFile(file).size();

    // libxml2's own parse into a tree, best of three.
    double parse = 1e9;
    for (int i = 0; i < 3; ++i)
        parse = std::min(parse, Seconds([&] {
                             xmlDocPtr doc = xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_BIG_LINES);
                             if (!doc) std::abort();
                             xmlFreeDoc(doc);
                         }));

    double import = 1e9;
    long peakAboveKb = 0, peakAboveAfterKb = 0;
    int added = 0, result = -1;
    // Three timed runs, warm like the parses above; then one run for the memory, which
    // first gives back what the earlier runs and parses freed, so the import cannot hide
    // its growth in pages the process already holds.
    for (int i = 0; i < 4; ++i) {
        const bool memoryRun = i == 3;
        MemoryOrgSettings settings;
        TMoveEditor editor(st, main, ref, settings, clock, msg, nullptr);
        editor.FormCreate();
        TXmlImportPorts ports;
        ports.AppendRows = [&](TRowList& rows) { return editor.AppendImportedRows(rows); };
        ports.ShowErrors = [](const std::string&, const std::string&, const TStringList& e) {
            std::fprintf(stderr, "faults: %d, first: %s\n", e.Count(), e.Empty() ? "" : e.Strings(0).c_str());
        };
        if (memoryRun) malloc_trim(0);
        const long before = StatusKb("VmRSS");
        const bool peakKnown = memoryRun && ResetPeak();
        bool returns = false;
        const double t = Seconds([&] { result = ImportXML(st, ref, fPrihod, file, returns, editor.WorkDate(), ports); });
        if (!memoryRun) import = std::min(import, t);
        if (peakKnown) {
            const long peak = StatusKb("VmHWM");
            malloc_trim(0);
            peakAboveKb = peak - before;
            peakAboveAfterKb = peak - StatusKb("VmRSS");
        }
        added = editor.Current().DataRowCount();
    }
    double docMb = 0, appendPeakMb = 0, rowsRssMb = 0;
    {
        // Where the time and the memory go, one more run by stages: the file read into a
        // lean document, the form's reader making the rows, the rows put into the grid
        // (with the grid's error list). Memory is the heap in use, so the figures do not
        // depend on what the allocator keeps; the lean document lives in pages of its own,
        // outside the heap, and is given as the bytes it holds.
        MemoryOrgSettings settings;
        TMoveEditor editor(st, main, ref, settings, clock, msg, nullptr);
        editor.FormCreate();
        auto heapMb = [] { return static_cast<double>(mallinfo2().uordblks) / 1048576.0; };
        malloc_trim(0);
        const double h0 = heapMb();
        const long rss0 = StatusKb("VmRSS");
        TRowList rows(true);
        double tRead = 0, tRows = 0, tGrid = 0, hRows = 0, hGrid = 0;
        {
            std::unique_ptr<xml::LeanDocument> doc;
            tRead = Seconds([&] { doc = std::make_unique<xml::LeanDocument>(LoadLeanXmlFile(file)); });
            docMb = static_cast<double>(doc->BytesHeld()) / 1048576.0;
            const double hDoc = heapMb() - h0;
            const TXmlPreloaded pre(file, *doc);
            std::string inn, kpp;
            TSaler saler;
            tRows = Seconds([&] {
                ReadXmlOrg(11, file, inn, kpp);
                ReadXmlSaler(st, ref, 11, file, saler);
                ReadXmlForm11(st, rows, file, ref, kpp, saler, editor.WorkDate());
            });
            hRows = heapMb() - h0 - hDoc;
        }
        rowsRssMb = static_cast<double>(StatusKb("VmRSS") - rss0) / 1024;
        const double h1 = heapMb();
        // The peak of the grid stage alone, above what it leaves (the rows still held).
        const bool peakKnown = ResetPeak();
        tGrid = Seconds([&] { editor.AppendImportedRows(rows); });
        hGrid = heapMb() - h1;
        if (peakKnown) {
            const long peak = StatusKb("VmHWM");
            malloc_trim(0);
            appendPeakMb = static_cast<double>(peak - StatusKb("VmRSS")) / 1024;
        }
        std::printf("stages: read the file %.1f ms, %.1f MB (the document); rows %.1f ms, %.1f MB (%d rows); into the "
                    "grid %.1f ms, %.1f MB (grid and its error list)\n",
                    tRead * 1000, docMb, tRows * 1000, hRows, rows.Count(), tGrid * 1000, hGrid);
        std::printf("memory by stages: the rows made, the document freed: %.1f MB resident above the start; the grid "
                    "stage's own peak above what it leaves: %.1f MB\n",
                    rowsRssMb, appendPeakMb);
    }
    std::printf("form 11 file: %zu bytes, %d deliveries; import result %d, %d grid rows\n", size, kDeliveries, result,
                added);
    std::printf("libxml2 tree parse: %.1f ms; import into the receipts grid: %.1f ms\n", parse * 1000, import * 1000);
    std::printf("XML import / libxml2 tree parse: %.2fx (target <= 3.0x)\n", import / parse);
    std::printf("import peak memory above the editor before the import: %.1f MB = %.2fx the file "
                "(the editor's own grid rows included)\n",
                static_cast<double>(peakAboveKb) / 1024, static_cast<double>(peakAboveKb) * 1024 / static_cast<double>(size));
    std::printf("import peak memory above the editor's own (the editor with its imported rows): %.1f MB = %.2fx the file "
                "(target <= 3.0x)\n",
                static_cast<double>(peakAboveAfterKb) / 1024,
                static_cast<double>(peakAboveAfterKb) * 1024 / static_cast<double>(size));
    FreeGlobalLists(st);
    return 0;
}
