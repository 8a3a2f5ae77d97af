#include "declarations/DeclRun.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <system_error>
#include <memory>
#include <optional>
#include <vector>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "declarations/DeclXmlBytes.h"
#include "declarations/DeclXmlWriter.h"
#include "platform/crypto/AtomicFile.h"
#include "declarations/SignChain.h"
#include "declarations/XsdCheck.h"
#include "platform/db/Database.h"
#include "references/RefCaches.h"
#include "references/RefLookups.h"
#include "references/RefRecords.h"
#include "register/KeyNumbers.h"
#include "register/Movements.h"

namespace dh {

namespace {

// Points the builder's record at the run's own lists and back at the caller's when the
// run ends, so the record never keeps a pointer to a freed list.
class ListsOfRun {
public:
    ListsOfRun(tToXml& src, const TRowList* rows, const TMoveList& moves, const TMoveList& balances)
        : src_(src), rows_(src.SLAllDecl_), moves_(src.SLOborotKpp_), balances_(src.SLOstatkiKpp) {
        src.SLAllDecl_ = rows;
        src.SLOborotKpp_ = &moves;
        src.SLOstatkiKpp = &balances;
    }
    ~ListsOfRun() {
        src_.SLAllDecl_ = rows_;
        src_.SLOborotKpp_ = moves_;
        src_.SLOstatkiKpp = balances_;
    }
    ListsOfRun(const ListsOfRun&) = delete;
    ListsOfRun& operator=(const ListsOfRun&) = delete;

private:
    tToXml& src_;
    const TRowList* rows_;
    const TMoveList* moves_;
    const TMoveList* balances_;
};

// Asks the processor for the row `ahead` items further down `list`, for the passes over
// rows whose memory does not follow the list's order.
void PrefetchRow(const TRowList& list, int i, int ahead = 12) {
    const int j = i + ahead;
    if (j >= list.Count()) return;
    if (const TDecl_Obj* o = list.Objects(j)) {
        const char* p = reinterpret_cast<const char*>(o);
        for (std::size_t off = 0; off < sizeof(*o); off += 64) __builtin_prefetch(p + off);
    }
}

void AddLines(TStringList& to, const TStringList& from) {
    for (int i = 0; i < from.Count(); ++i) to.Add(from.Strings(i));
}

} // namespace

TDeclRun::TDeclRun(TProgramState& st, Messenger& msg, const Clock& clock, TDeclUploader* uploader)
    : tForm7_8(clock), st_(st), msg_(msg), clock_(clock), uploader_(uploader) {}

int TDeclRun::KvartFromText(const std::string& text, int fallback) {
    const std::size_t at = text.find(" квартал");
    if (at == std::string::npos) return fallback;
    std::size_t b = 0;
    while (b < at && text[b] == ' ') ++b;
    if (b == at) return fallback;
    int q = 0;
    for (std::size_t i = b; i < at; ++i) {
        if (text[i] < '0' || text[i] > '9') return fallback;
        q = q * 10 + (text[i] - '0');
        if (q > 1000) return fallback;
    }
    return q;
}

TDeclRun::TRekeys TDeclRun::ResolveProducers(const std::vector<const Shared<TProduction>*>& products) {
    TRekeys memo;
    db::Database* ref = Src.que2_sql_;
    if (!ref || !ref->IsOpen()) return memo;
    // The repair may have given a producer a new key; the cache and every row must answer
    // it, or two producers would share one key in the file.
    if (TCacheList* cache = ReferenceCache(st_, rcProducers)) {
        ClearSL(*cache);
        LoadReferenceCache(st_, *ref, rcProducers, kSelectProducerCache, nullptr);
    }
    // A product's answer depends on its record alone, so the rows' records are asked in
    // the order they were listed; usually none changes, and then neither does any row or
    // movement (the movements carry the rows' records). Only the records that change are
    // kept: the others stay as the rows hold them.
    ProducerCacheIndex index;
    // A producer found gives the same key to every product of it: once found, its INN and
    // KPP are answered from the cache, unchanged since, so the key is asked once per
    // producer. A producer not found is asked again for each product, as the reference
    // table may answer it. The texts are the product records', which the rows hold.
    using InnKpp = std::pair<std::string_view, std::string_view>;
    struct InnKppHash {
        std::size_t operator()(const InnKpp& k) const {
            const std::hash<std::string_view> h;
            return h(k.first) * 31 + h(k.second);
        }
    };
    std::unordered_map<InnKpp, std::string, InnKppHash> keyOf;
    // The records lie all over memory: a handle is asked for a few products ahead, and its
    // record when the handle has come.
    constexpr std::size_t kHandlesAhead = 16, kRecordsAhead = 8;
    for (std::size_t i = 0; i < products.size(); ++i) {
        if (i + kHandlesAhead < products.size()) __builtin_prefetch(products[i + kHandlesAhead]);
        if (i + kRecordsAhead < products.size()) {
            const TProducer& ahead = (*products[i + kRecordsAhead])->prod;
            __builtin_prefetch(&ahead.pId);
            __builtin_prefetch(&ahead.pName);
        }
        const Shared<TProduction>* product = products[i];
        const TProduction* was = &product->get();
        const TProducer& now = was->prod;
        if (memo.count(was) || now.pName.str() == kProducerNotFound) continue;
        std::string_view id;
        const auto known = keyOf.find(InnKpp(now.pInn.str(), now.pKpp.str()));
        if (known != keyOf.end()) {
            id = known->second;
        } else {
            TProducer pr = now;
            if (!FindProducerByInnKpp(st_, *ref, pr, true, false, index)) continue;
            id = keyOf.emplace(InnKpp(now.pInn.str(), now.pKpp.str()), pr.pId.str()).first->second;
        }
        if (id != now.pId.str()) {
            TProduction p = *was;
            p.prod.pId = id;
            memo.emplace(was, TRekeyed{*product, Shared<TProduction>(std::move(p))});
        }
    }
    return memo;
}

void TDeclRun::RekeyProducers(const TRekeys& rekeys, TRowList& rows, TMoveList& moves,
                              std::vector<std::unique_ptr<TDecl_Obj>>& copies) {
    // The product a record is to carry: its own, or a new one with the new key.
    auto resolve = [&](const Shared<TProduction>& product) -> const Shared<TProduction>& {
        const auto it = rekeys.find(&product.get());
        return it == rekeys.end() ? product : it->second.now;
    };
    // The rows are the program's: one that gets another product is copied first, and the
    // copy takes its place in the run's list.
    for (int i = 0; i < rows.Count(); ++i) {
        PrefetchRow(rows, i);
        auto& item = rows[i];
        if (!item.Object) continue;
        const Shared<TProduction>& now = resolve(item.Object->Data.product);
        if (now.SameRecord(item.Object->Data.product)) continue;
        copies.push_back(std::make_unique<TDecl_Obj>(TDecl_Obj{item.Object->Data}));
        copies.back()->Data.product = now;
        item.Object = copies.back().get();
    }
    for (auto& item : moves)
        if (item.Object) item.Object->product = resolve(item.Object->product);
}

void TDeclRun::toXml(const tToXml& Source, const TDeclPrepared* prepared) {
    Src = Source;
    RezInf.clear();
    Failed = false;
    RezError = false;
    MemoStr.clear();
    memoErr.Clear();
    FileName.clear();
    fSert = Src.fSert_;

    // The run works on its own list of the rows and computes the declared quarter's
    // movements itself: the program-wide movement lists may hold another quarter. The
    // list's items are the program's rows, which the run only reads (it sorts its own
    // list); a row the run has to change is copied first (RekeyProducers). Rows reported
    // after the quarter take no part, so they are not listed. What the caller prepared
    // stands in for all of this until the repair below changes some product record.
    const bool takes = prepared && prepared->Moves && prepared->Balances && prepared->Groups;
    const TRowList* programRows = Source.SLAllDecl_;
    std::vector<std::unique_ptr<TDecl_Obj>> copies;  // outlives `rows`, whose items may point here
    TRowList rows(false);
    TMoveList ownMoves(true);
    TMoveList ownBalances(false);
    // One handle on each distinct product record of the listed rows, in the order listed.
    std::vector<const Shared<TProduction>*> products;
    auto listAndCompute = [&](bool withProducts) {
        if (programRows) {
            const TRowList& all = *programRows;
            const TDateTime lastDay = DateOf(Src.dE);
            rows.Reserve(all.Count());
            // The product records met, by address: one probe of a flat table per row.
            KeyNumbers seen;
            const TProduction* last = nullptr;
            for (int i = 0; i < all.Count(); ++i) {
                PrefetchRow(all, i);
                TDecl_Obj* o = all.Objects(i);
                if (!o || DateOf(o->Data.RepDate) > lastDay) continue;
                rows.Add(all.Strings(i), o);
                if (!withProducts) continue;
                const TProduction* p = &o->Data.product.get();
                if (p != last) {
                    bool isNew = false;
                    seen.Find(reinterpret_cast<std::uintptr_t>(p), static_cast<std::uint32_t>(products.size()), isNew);
                    if (isNew) products.push_back(&o->Data.product);
                }
                last = p;
            }
        }
        BuildMovesPerKpp(ownMoves, rows, Src.dB, Src.dE);
        std::array<int, 8> counters{};
        CollectNonZeroBalances(ownBalances, ownMoves, counters);
    };
    std::shared_ptr<const RowGroups> groups;
    const TMoveList* moves = &ownMoves;
    const TMoveList* balances = &ownBalances;
    if (takes) {
        moves = prepared->Moves;
        balances = prepared->Balances;
        groups = prepared->Groups;
        products = ProductsOf(*groups);
    } else {
        // Without groups made beforehand the file's groups are made from the run's list.
        listAndCompute(true);
    }
    std::optional<ListsOfRun> lists;
    lists.emplace(Src, takes ? programRows : &rows, *moves, *balances);

    std::string sErr;
    GetMinusOst(sErr, *balances);
    if (IsMassErr()) {
        RezInf = kDeclMoveErrors;
        RezError = true;
        return;
    }

    CleanRepProducer(Src.que2_sql_);
    const TRekeys rekeys = ResolveProducers(products);
    const bool rekeyed = !rekeys.empty();
    if (rekeyed) {
        if (takes) {
            // The prepared lists carry the old records: the run makes its own to change.
            lists.reset();
            listAndCompute(false);
            lists.emplace(Src, &rows, ownMoves, ownBalances);
        }
        RekeyProducers(rekeys, rows, ownMoves, copies);
    }

    if (Src.Path.empty()) {
        RezInf = kDeclCancelled;
        return;
    }
    Src.CiKvart = KvartFromText(Src.cbAllKvart, Src.CiKvart);
    const std::string heading =
        "Составление декларации за " + Src.cbAllKvart + (Src.f11 ? " Форма 7" : " Форма 8");

    TStringList skipped, negative;
    std::vector<std::string> failedAddresses;
    TDeclXmlInput in;
    TDeclCollected* collected = takes && !rekeyed ? prepared->Collected : nullptr;
    if (collected && collected->f11 == Src.f11) {
        in = std::move(collected->In);
        skipped.Swap(collected->Skipped);
        negative.Swap(collected->Negative);
        ReadXmlInputHead(in, &failedAddresses);
    } else {
        in = CollectXmlInput(skipped, negative, &failedAddresses, rekeyed ? nullptr : groups.get());
    }
    if (!failedAddresses.empty()) {
        // A file with a made-up division name must never reach the signature.
        std::string kpps;
        std::vector<std::string> seen;
        for (const std::string& k : failedAddresses) {
            if (std::find(seen.begin(), seen.end(), k) != seen.end()) continue;
            seen.push_back(k);
            kpps += (kpps.empty() ? "" : ", ") + k;
        }
        const std::string line = "Не удалось прочитать адрес подразделения КПП " + kpps;
        memoErr.Add(heading);
        memoErr.Add(line);
        memoErr.Add("");
        RezInf = std::string(kDeclAborted) + kDeclSep + line + kDeclSep + kDeclNotSigned;
        Failed = true;
        RezError = true;
        return;
    }
    const std::string bytes = DeclXmlBytes(in);
    const std::string fn = DeclFileName();

    const bool dataProblems = skipped.Count() > 0 || negative.Count() > 0;
    if (dataProblems) {
        memoErr.Add(heading);
        if (skipped.Count() > 0) {
            memoErr.Add("Пропуск данных");
            AddLines(memoErr, skipped);
            memoErr.Add("");
        }
        if (negative.Count() > 0) {
            memoErr.Add("Минусы в движении продукции (по коду АП и производителю");
            AddLines(memoErr, negative);
            memoErr.Add("");
        }
    }

    std::string saveErr;
    if (!crypto::WriteFileAtomic(fn, bytes, 0644, &saveErr)) {
        RezInf = std::string(kDeclAborted) + kDeclSep + "Не удалось сохранить файл декларации " + fn +
                 (saveErr.empty() ? "" : " (" + saveErr + ")") + kDeclSep + kDeclNotSigned;
        Failed = true;
        RezError = true;
        return;
    }
    FileName = fn;

    std::string xsdText;
    // The check of the file written reads the bytes it was written with; a file whose
    // bytes did not pass is checked again in full, for the error's text. The caller's
    // check made aside answers for the same bytes; one that could not be made is made here.
    std::optional<bool> checked;
    if (collected && collected->Check && collected->CheckedBytes && *collected->CheckedBytes == bytes) {
        try {
            checked = collected->Check->Get();
        } catch (...) {
        }
    }
    bool xsdOk = checked ? *checked : XsdPasses(bytes, Src.f11, TDeclFormat::v44);
    if (xsdOk) xsdText = kXsdPassed;
    else xsdOk = dh::FindErrXSD(fn, bytes, Src.f11, TDeclFormat::v44, xsdText);
    if (!xsdOk) {
        // The head says the run had errors; the tab tells which.
        if (!dataProblems) memoErr.Add(heading);
        memoErr.Add(kDeclXsdFailed);
        if (!xsdText.empty()) memoErr.Add(xsdText);
        memoErr.Add("");
    }
    const std::string head = dataProblems || !xsdOk ? kDeclHeadErr : kDeclHeadOk;

    // A file known to be defective never reaches the signature: it stays for the user to
    // look at, and the result says why.
    if (!xsdOk) {
        Show_Inf(head + kDeclSep + kDeclXsdFailed + kDeclSep + kDeclNotSigned + kDeclSep + kDeclCopyNotStored);
        RezError = true;
        return;
    }

    if (dataProblems) {
        Show_Inf(head + kDeclSep + kDeclNotSigned + kDeclSep + kDeclCopyNotStored);
        return;
    }
    if (!Src.findecp) {
        Show_Inf(head + kDeclSep + kDeclNoCert + kDeclSep + kDeclCopyNotStored);
        return;
    }
    TSignChain chain(
        st_, msg_, fSert, [this](const std::string& text) { Show_Inf(text); }, clock_);
    if (!chain.WriteXML(fn)) {
        Show_Inf(head + kDeclSep + kDeclCryptoFailed);
        RezError = true;
        return;
    }
    std::string copy = std::string(kDeclSep) + kDeclCopyNotStored;
    if (Src.chk_declTL && uploader_) {
        try {
            // The server keeps copies in the folder of the working quarter, whatever
            // quarter was declared.
            copy = uploader_->WriteDeclTL(fn, Src.forg.Inn, Src.CurKvart, Src.CurYear)
                       ? std::string(kDeclSep) + kDeclCopyStored
                       : std::string();
        } catch (...) {
            copy = std::string(kDeclSep) + kDeclCopyNotStored;
        }
    }
    Show_Inf(head + kDeclSep + kDeclSigned + copy);
}

void StartDeclCheck(const tToXml& source, const Clock& clock, TDeclCollected& collected) {
    collected.Check.reset();
    collected.CheckedBytes.reset();
    if (collected.f11 != source.f11) return;
    // The header's part as the run reads it, over a copy of what was collected.
    tForm7_8 form(clock);
    form.Src = source;
    form.Src.CiKvart = TDeclRun::KvartFromText(form.Src.cbAllKvart, form.Src.CiKvart);
    TDeclXmlInput in = collected.In;
    std::vector<std::string> failedAddresses;
    form.ReadXmlInputHead(in, &failedAddresses);
    if (!failedAddresses.empty()) return;
    auto bytes = std::make_shared<const std::string>(DeclXmlBytes(in));
    const bool f11 = source.f11;
    collected.CheckedBytes = bytes;
    collected.Check = std::make_unique<Aside<bool>>(
        "declaration check", [bytes, f11] { return XsdPasses(*bytes, f11, TDeclFormat::v44); }, NoThread::Skip);
}

} // namespace dh
