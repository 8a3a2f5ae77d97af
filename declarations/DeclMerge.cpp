#include "declarations/DeclMerge.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "core/Comparers.h"
#include "core/GlobalUtils.h"
#include "core/WorkingPeriod.h"
#include "declarations/DeclRun.h"
#include "declarations/OldFormatXml.h"
#include "declarations/SignChain.h"
#include "declarations/XsdCheck.h"
#include "platform/text/Text.h"
#include "register/RegisterRows.h"

namespace dh {

namespace {

using KeyMap = std::map<std::string, std::string>;  // key in one file -> key in the merged file
constexpr std::size_t kKeyLength = 10;                // producer and supplier keys

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// The quarter of a period code; the later tests win, as the codes were always read.
int QuarterOfCode(const std::string& code) {
    int q = 0;
    if (Contains(code, "0")) q = 4;
    if (Contains(code, "3")) q = 1;
    if (Contains(code, "6")) q = 2;
    if (Contains(code, "9")) q = 3;
    return q;
}

bool HasTurnover(xml::Node block) {
    const std::string flag = text::UpperCase(block.AttrOr("НаличиеОборота", ""));
    return flag == "TRUE" || flag == "1";
}

struct FileHead {
    bool f43 = false;
    bool hasForm = false;
    std::string formNo;
    int form = 0;
    int kvart = 0;
    std::string year;
    bool kor = false;
    int nKor = 0;
};

FileHead ReadHead(xml::Node root) {
    FileHead h;
    h.f43 = Contains(root.AttrOr("ВерсФорм", ""), "4.3");
    xml::Node form = root.FindChild("ФормаОтч");
    if (!form) return h;
    h.hasForm = true;
    h.formNo = form.AttrOr("НомФорм", "");
    if (Contains(h.formNo, "11")) h.form = 11;
    if (Contains(h.formNo, "12")) h.form = 12;
    h.kvart = QuarterOfCode(form.AttrOr("ПризПериодОтч", ""));
    h.year = form.AttrOr("ГодПериодОтч", "");
    if (xml::Node kor = form.FindChild("Корректирующая")) {
        h.kor = true;
        h.nKor = std::atoi(kor.AttrOr("НомерКорр", "0").c_str());
    }
    return h;
}

TSaler ReadSupplier(xml::Node e, bool f11) {
    TSaler s;
    s.sId = e.AttrOr("ИдПостав", "");
    s.sName = e.AttrOr("П000000000007", "");
    if (xml::Node ul = e.FindChild("ЮЛ")) {
        s.sInn = ul.AttrOr("П000000000009", "");
        s.sKpp = ul.AttrOr("П000000000010", "");
    } else if (xml::Node fl = e.FindChild("ФЛ")) {
        s.sInn = fl.AttrOr("П000000000009", "");
    }
    if (f11) {
        xml::Node list = e.FindChild("Лицензии");
        xml::Node lic = list ? list.FindChild("Лицензия") : xml::Node();
        if (!lic) {
            // Written back as an empty licence list, as it came.
            s.lic.RegOrg = kLicenseNotFound;
        } else {
            s.lic.lId = lic.AttrOr("ИдЛицензии", "");
            const std::string serNum = lic.AttrOr("П000000000011", "");
            const std::size_t comma = serNum.find(',');
            s.lic.ser = serNum.substr(0, comma);
            if (comma != std::string::npos) s.lic.num = serNum.substr(comma + 1);
            s.lic.dBeg = TryStrToDate(lic.AttrOr("П000000000012", "")).value_or(0);
            s.lic.dEnd = TryStrToDate(lic.AttrOr("П000000000013", "")).value_or(0);
            s.lic.RegOrg = lic.AttrOr("П000000000014", "");
        }
    }
    return s;
}

TProducer ReadProducer(xml::Node e, bool f11) {
    TProducer p;
    p.pId = e.AttrOr("ИДПроизвИмп", "");
    p.pName = e.AttrOr("П000000000004", "");
    if (f11) {
        p.pInn = e.AttrOr("П000000000005", "");
        p.pKpp = e.AttrOr("П000000000006", "");
    } else if (xml::Node ul = e.FindChild("ЮЛ")) {
        p.pInn = ul.AttrOr("П000000000005", "");
        p.pKpp = ul.AttrOr("П000000000006", "");
    } else if (xml::Node fl = e.FindChild("ФЛ")) {
        p.pInn = fl.AttrOr("П000000000005", "");
    }
    return p;
}

long double KeyNumber(const std::string& key) { return detail::ItemNumber(key); }

// One reference list of the merged file: entries united by an identity text, each with its
// key in the merged file.
template <class T>
class RefUnion {
public:
    // Takes an entry of one file. The first file keeps its keys; an entry new to the merge
    // from a later file, or one whose key is already held or no plain number, gets the next number above the
    // highest key. References of the file to `fileKey` then name the merged key; the first
    // entry of a key in a file is the one its references mean.
    void Take(T entry, std::string fileKey, const std::string& identity, bool firstFile, KeyMap& fileMap,
              void (*setKey)(T&, const std::string&)) {
        std::string merged;
        auto it = byIdentity_.find(identity);
        if (it != byIdentity_.end()) {
            merged = it->second;
        } else {
            // A key the record cannot hold whole is renumbered as well.
            // So is a key that is no plain number: only digits are counted on from.
            const bool keep =
                firstFile && text::Length(fileKey) <= kKeyLength && PlainNumber(fileKey) && !used_.count(fileKey);
            merged = keep ? fileKey : NextKey();
            used_.insert(merged);
            top_ = std::max(top_, std::stoull(merged));
            byIdentity_[identity] = merged;
            setKey(entry, merged);
            entries_.push_back(std::move(entry));
        }
        fileMap.emplace(fileKey, merged);
    }

    // The entries sorted by key as a number (a key that is no number counts as 0).
    std::vector<T> Sorted(std::string (*keyOf)(const T&)) const {
        std::vector<T> v = entries_;
        std::stable_sort(v.begin(), v.end(),
                         [&](const T& a, const T& b) { return KeyNumber(keyOf(a)) < KeyNumber(keyOf(b)); });
        return v;
    }

private:
    // Keys are at most ten digits, so the highest one and its successor fit.
    static bool PlainNumber(const std::string& key) {
        return !key.empty() && key.size() <= kKeyLength &&
               std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
    }

    std::string NextKey() const {
        unsigned long long n = top_ + 1;
        while (used_.count(std::to_string(n))) ++n;
        return std::to_string(n);
    }

    std::vector<T> entries_;
    std::set<std::string> used_;
    unsigned long long top_ = 0;  // the highest key held
    std::map<std::string, std::string> byIdentity_;
};

// Points the key attributes of a copied turnover part at the merged keys.
void Remap(xml::Node n, const KeyMap& producers, const KeyMap& suppliers) {
    auto remap = [&](const char* attr, const KeyMap& map) {
        if (!n.HasAttr(attr)) return;
        auto it = map.find(n.Attr(attr));
        if (it != map.end()) n.SetAttr(attr, it->second);
    };
    remap("ИдПроизвИмп", producers);
    remap("ИдПоставщика", suppliers);
    for (xml::Node c : n.Children()) Remap(c, producers, suppliers);
}

struct InputFile {
    xml::Document Doc;
    KeyMap Producers, Suppliers;
};

struct Block {
    std::size_t File;
    xml::Node Node;
};

}  // namespace

bool MergeDeclFiles(const std::vector<std::string>& files, const std::string& exeVersion, TDateTime today,
                    TMergedDecl& out, std::string& error) {
    error.clear();
    if (files.empty()) return false;
    try {
        // Every file is read into memory only; none is ever written back.
        std::vector<InputFile> inputs;
        inputs.reserve(files.size());
        FileHead first;
        RefUnion<TProducer> producers;
        RefUnion<TSaler> suppliers;
        std::vector<Block> collected;
        std::string expectedNo;
        for (std::size_t i = 0; i < files.size(); ++i) {
            xml::XmlIssue issue;
            auto doc = xml::Document::ParseFile(files[i], &issue);
            if (!doc) {
                error = "Не удалось прочитать файл " + files[i] + ": " + issue.text;
                return false;
            }
            inputs.push_back(InputFile{std::move(*doc), {}, {}});
            InputFile& in = inputs.back();
            xml::Node root = in.Doc.Root();
            const FileHead h = ReadHead(root);
            if (i == 0) {
                first = h;
                // A file that names neither form cannot be merged with anything: its own
                // form number already fails the test below.
                expectedNo = first.form ? OldFormNumber(first.form == 11, first.f43) : std::string();
            }
            if (h.f43 != first.f43) {
                error = kMergeMsgFormat;
                return false;
            }
            if (i == 0 && !h.hasForm) {
                error = kMergeMsgType;
                return false;
            }
            if (h.hasForm) {
                // Files of format 4.20 name their form "11-о"/"12-о" or just "11"/"12".
                const bool sameForm = !expectedNo.empty() &&
                                      (h.formNo == expectedNo ||
                                       (!first.f43 && h.formNo == OldFormNumber(first.form == 11, true)));
                if (!sameForm) {
                    error = kMergeMsgType;
                    return false;
                }
                if (h.kvart != first.kvart) {
                    error = kMergeMsgQuarter;
                    return false;
                }
                if (h.year != first.year) {
                    error = kMergeMsgYear;
                    return false;
                }
            }
            const bool f11 = first.form == 11;
            if (xml::Node refs = root.FindChild("Справочники")) {
                for (xml::Node e : refs.Children("Поставщики")) {
                    TSaler s = ReadSupplier(e, f11);
                    // References name the key as written, even one too long for the record.
                    const std::string key = e.AttrOr("ИдПостав", "");
                    const std::string identity = s.sInn.str() + '\x1f' + s.sKpp.str();
                    suppliers.Take(std::move(s), key, identity, i == 0, in.Suppliers,
                                   [](TSaler& x, const std::string& k) { x.sId = k; });
                }
                for (xml::Node e : refs.Children("ПроизводителиИмпортеры")) {
                    TProducer p = ReadProducer(e, f11);
                    const std::string key = e.AttrOr("ИДПроизвИмп", "");
                    const std::string identity = p.pInn.str() + '\x1f' + p.pKpp.str() + '\x1f' + p.pName.str();
                    producers.Take(std::move(p), key, identity, i == 0, in.Producers,
                                   [](TProducer& x, const std::string& k) { x.pId = k; });
                }
            }
            if (xml::Node body = root.FindChild("Документ"))
                for (xml::Node block : body.Children("ОбъемОборота"))
                    if (HasTurnover(block)) collected.push_back(Block{i, block});
        }

        xml::Node firstBody = inputs[0].Doc.Root().FindChild("Документ");
        xml::Node org = firstBody ? firstBody.FindChild("Организация") : xml::Node();
        if (!org) {
            error = "Не удалось прочитать файл " + files[0] + ": нет раздела Документ/Организация";
            return false;
        }
        // Divisions without turnover come from the first file, unless a collected part
        // already stands for the division.
        std::vector<Block> idle;
        for (xml::Node block : firstBody.Children("ОбъемОборота")) {
            if (HasTurnover(block)) continue;
            const std::string kpp = block.AttrOr("КППЮЛ", "");
            bool taken = false;
            for (const Block& b : collected) taken = taken || b.Node.AttrOr("КППЮЛ", "") == kpp;
            if (!taken) idle.push_back(Block{0, block});
        }

        TMergedDecl m;
        m.f11 = first.form == 11;
        m.f43 = first.f43;
        m.Kvart = first.kvart;
        m.Year = first.year;
        m.Kor = first.kor;
        m.NKor = first.nKor;
        m.Doc = xml::Document::Create("Файл");
        xml::Node root = m.Doc.Root();
        SHapkaXML(root, m.Kvart, m.Year, m.f43, m.Kor, m.f11, m.NKor, exeVersion, today);
        xml::Node refs = root.AddChild("Справочники");
        ProizXML(refs, producers.Sorted([](const TProducer& p) { return p.pId.str(); }), m.f11);
        PostXML(refs, suppliers.Sorted([](const TSaler& s) { return s.sId.str(); }), m.f11);
        xml::Node body = root.AddChild("Документ");
        body.AddCopy(org);
        for (const std::vector<Block>* part : {&collected, &idle})
            for (const Block& b : *part)
                Remap(body.AddCopy(b.Node), inputs[b.File].Producers, inputs[b.File].Suppliers);
        out = std::move(m);
        return true;
    } catch (const xml::XmlError& e) {
        error = std::string("Не удалось объединить файлы: ") + e.what();
        return false;
    }
}

std::string MergedFileName(const std::string& firstFile, bool f11, const std::string& inn, int kvart,
                           const std::string& year, TDateTime date, const std::string& guid) {
    std::string g;
    for (char c : guid)
        if (c != '{' && c != '}') g += c;
    std::string name = f11 ? "R1_" : "R2_";
    name += inn + "_0" + std::to_string(Period_Otch(kvart)) + (year.empty() ? std::string() : year.substr(year.size() - 1)) +
            "_" + FormatDateTime("ddmmyyyy", date) + "_" + g + ".xml";
    const std::filesystem::path folder = std::filesystem::path(firstFile).parent_path();
    return folder.empty() ? name : (folder / name).string();
}

bool CombineDeclFiles(TProgramState& st, Messenger& msg, const Clock& clock, const std::vector<std::string>& files,
                      std::string* written) {
    if (files.empty()) return false;
    TMergedDecl m;
    std::string error;
    if (!MergeDeclFiles(files, st.ExeVersion, clock.Now(), m, error)) {
        msg.ShowMsg(error, mkError);
        return false;
    }
    const std::string fn = MergedFileName(files.front(), m.f11, st.CurOrg.Inn, m.Kvart, m.Year,
                                          GetCurDate(st, clock, st.CurKvart), CreateGuid());
    std::string saveErr;
    if (!m.Doc.SaveFile(fn, &saveErr)) {
        msg.ShowMsg("Не удалось сохранить файл " + fn + (saveErr.empty() ? "" : " (" + saveErr + ")"), mkError);
        return false;
    }
    if (written) *written = fn;
    std::string sErr;
    const bool passed = FindErrXSD(fn, m.f11, m.f43 ? TDeclFormat::v431 : TDeclFormat::v420, sErr);
    std::string result = std::string(passed ? kMergeXsdPassed : kMergeXsdFailed) + kDeclSep;
    if (st.findecp)
        result += WriteXML(st, msg, fn, clock) ? kDeclSigned : kDeclCryptoFailed;
    else
        result += kDeclNoCert;
    msg.ShowMsg(result, mkInfo);
    return true;
}

}  // namespace dh
