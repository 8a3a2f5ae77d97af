/*
 * Holds the rules behind a card that enters a product (page 0) or an organisation with its licence
 * (page 1), and turns the finished card into a stored record. Typed text is judged by
 * RefCardFieldValid, TRefCardChecks remembers each verdict, and RefCardSaveEnabled combines the
 * verdicts with a test that the fields are filled. SaveRefCard then has AddCardRequest put the
 * card's values into the request arrays of TProgramState, from which the Store functions or the
 * SendNew hook carry on. The array must therefore be filled before either is called.
 */
#include "references/RefCard.h"

#include <exception>

#include "core/Checks.h"
#include "core/Conversions.h"
#include "core/DateTime.h"
#include "platform/text/Text.h"
#include "references/RefWrites.h"

namespace dh {

namespace {

bool IsSeparator(char32_t c) { return c == U'.' || c == U','; }

// A number with at least one digit (a lone separator is none).
bool ReadNumber(const std::string& s, long double& v) {
    bool digit = false;
    for (char c : s) digit = digit || (c >= '0' && c <= '9');
    return digit && TryStrToFloatAny(s, v);
}

bool Filled(const std::string& s) { return !s.empty(); }

} // namespace

void SetBeerLicenceDefaults(TRefCardOrg& org) {
    org.Ser = kNoLicence;
    org.Num = kNoLicence;
    org.RegOrg = kNoLicence;
    org.Beg = EncodeDate(2010, 1, 1);
    org.End = EncodeDate(2016, 12, 31);
}

// These three codes pass as an EAN without the EAN13 check. They also lift the capacity check and
// change the name prefix and volume that AddCardRequest writes.
bool IsBoxCode(const std::string& ean) { return ean == "500" || ean == "510" || ean == "520"; }

// `ean` matters only for the capacity; a field without a case is invalid. Strength may be 0 and
// 100 inclusive, while capacity must be above 0.
bool RefCardFieldValid(TRefCardField field, const std::string& t, const std::string& ean) {
    long double v = 0;
    switch (field) {
    case rfEan:
        return CheckTypedEan13(t) || IsBoxCode(t);
    case rfProducerInn:
    case rfOrgInn:
        return CheckInn10(t) || CheckInn12(t);
    case rfOrgKpp:
        return text::Length(t) == 9 && IsDigits(t) && t != "000000000";
    case rfAlcVol:
        return ReadNumber(t, v) && v >= 0 && v <= 100;
    case rfCapacity:
        // The box codes are stored with a volume of 1 whatever was typed.
        return IsBoxCode(ean) || (ReadNumber(t, v) && v > 0);
    }
    return false;
}

// The verdict stays until the same field is checked again. As capacity is judged against `ean`, a
// change of EAN to or from a box code needs a new check of rfCapacity.
bool TRefCardChecks::Check(TRefCardField field, const std::string& text, const std::string& ean) {
    const bool ok = RefCardFieldValid(field, text, ean);
    invalid_[field] = !ok;
    return ok;
}

// A field not checked yet is not invalid; RefCardSaveEnabled catches it by its emptiness instead.
bool TRefCardChecks::Invalid(TRefCardField field) const {
    const auto it = invalid_.find(field);
    return it != invalid_.end() && it->second;
}

bool TRefCardChecks::PageValid(int page) const {
    if (page == 0)
        return !Invalid(rfEan) && !Invalid(rfProducerInn) && !Invalid(rfAlcVol) && !Invalid(rfCapacity);
    return !Invalid(rfOrgInn) && !Invalid(rfOrgKpp);
}

// Allows one separator in the text, point or comma. With "12.5" a comma is refused, but with the
// point selected (selStart 2, selLength 1) it is accepted, as it replaces the point. Positions
// count whole characters, hence the UTF-32 copy.
bool NumberKeyAccepted(const std::string& t, int selStart, int selLength, char32_t key) {
    if (key == U'\b' || (key >= U'0' && key <= U'9')) return true;
    if (!IsSeparator(key)) return false;
    const std::u32string u = text::ToU32(t);
    for (int i = 0; i < static_cast<int>(u.size()); ++i) {
        const bool replaced = selLength > 0 && i >= selStart && i < selStart + selLength;
        if (!replaced && IsSeparator(u[static_cast<std::size_t>(i)])) return false;
    }
    return true;
}

// Each text has the form that SplitInnName takes apart. On a database error the list holds the
// rows read until then.
std::vector<std::string> LoadProducerTexts(db::Database& ref) {
    std::vector<std::string> out;
    try {
        db::Statement q(ref,
                        "SELECT DISTINCT INN || ' - ' || FullName FROM Producer WHERE IFNULL(INN, '') <> '' "
                        "AND IFNULL(KPP, '') <> '' AND FullName IS NOT NULL");
        while (q.Step()) out.push_back(q.Text(0));
    } catch (const std::exception&) {
    }
    return out;
}

std::vector<std::string> FilterTexts(const std::vector<std::string>& texts, const std::string& filter) {
    if (filter.empty()) return texts;
    const std::string f = text::UpperCase(filter);
    std::vector<std::string> out;
    for (const auto& t : texts)
        if (text::UpperCase(t).find(f) != std::string::npos) out.push_back(t);
    return out;
}

// Splits at the first dash, so the name may hold dashes itself. In "123 - Abc" the dash is at 4:
// the INN is the first 3 characters and the name starts at 6. The bounds tests keep a leading dash
// from wrapping the length and "123 -" from making substr throw.
std::pair<std::string, std::string> SplitInnName(const std::string& t) {
    const auto dash = t.find('-');
    if (dash == std::string::npos) return {t, {}};
    const std::string inn = dash > 0 ? t.substr(0, dash - 1) : std::string();
    const std::string name = dash + 2 <= t.size() ? t.substr(dash + 2) : std::string();
    return {inn, name};
}

std::vector<std::pair<std::string, std::string>> ProducerKpps(db::Database& ref, const std::string& inn) {
    std::vector<std::pair<std::string, std::string>> out;
    try {
        db::Statement q(ref, "SELECT KPP, Address FROM Producer WHERE INN = :I ORDER BY KPP");
        q.Bind(":I", inn);
        while (q.Step()) out.emplace_back(q.Text(0), q.Text(1));
    } catch (const std::exception&) {
    }
    return out;
}

// The product's KPP is measured here because PageValid holds no verdict on it.
bool RefCardSaveEnabled(int page, const TRefCardProduct& p, const TRefCardOrg& o, const TRefCardChecks& checks) {
    if (!checks.PageValid(page)) return false;
    if (page == 0)
        return Filled(p.Kind) && Filled(p.Name) && Filled(p.Ean) && Filled(p.AlcVol) && Filled(p.Capacity) &&
               Filled(p.Producer) && Filled(p.Inn) && text::Length(p.Kpp) == 9 && Filled(p.Address);
    // A licence may have no series: its number stands for it.
    return Filled(o.Name) && Filled(o.Inn) && Filled(o.Kpp) && Filled(o.Address) && (Filled(o.Ser) || Filled(o.Num)) &&
           Filled(o.Num) && Filled(o.RegOrg);
}

void PrepareQueryGrid(TextGrid& grid) {
    grid.BeginUpdate();
    grid.SetRowCount(grid.FixedRows() + 1);
    grid.SetColCount(grid.FixedCols() + 2);
    grid.SetCell(grid.FixedCols(), 0, "Сообщение");
    grid.SetCell(grid.FixedCols() + 1, 0, "Статус");
    grid.EndUpdate();
}

// The grid row is added first and returned even when no request was made, so `hasRequest` is what
// tells the caller.
int AddCardRequest(TProgramState& st, TextGrid& grid, int page, const TRefCardProduct& p, const TRefCardOrg& o,
                   bool& hasRequest) {
    const int row = grid.AddRow();
    hasRequest = false;
    if (page == 1) {
        st.MasQuerySal.assign(11, {});
        grid.SetCell(1, row, "Добавление ИНН " + o.Inn + "/КПП " + o.Kpp);
        AddRequest(st.MasQuerySal, 11,
                   {o.Name, "SLR" + o.Name, o.Inn, o.Kpp, o.Address, o.Address, o.Ser, o.Num, DateToStr(o.Beg),
                    DateToStr(o.End), o.RegOrg});
        hasRequest = true;
        return row;
    }
    // Cleared before the test of the kind, so an earlier card's request does not remain.
    st.MasQueryProd.assign(10, {});
    if (p.Kind.empty()) return row;
    grid.SetCell(1, row, "Добавление EAN13 " + p.Ean);
    const bool box = IsBoxCode(p.Ean);
    // With EAN "500" and name "X" the second value is "500X" and the volume "1"; otherwise the
    // prefix is the kind and the volume is as typed.
    AddRequest(st.MasQueryProd, 10,
               {p.Kind, (box ? p.Ean : p.Kind) + p.Name, p.Ean, p.AlcVol, box ? std::string("1") : p.Capacity,
                p.Producer, p.Inn, p.Kpp, p.Address, p.Address});
    hasRequest = true;
    return row;
}

bool SaveRefCard(TProgramState& st, db::Database& ref, Messenger& msg, TextGrid& grid, TTypeRef mode, int page,
                 const TRefCardProduct& p, const TRefCardOrg& o, const TRefCardSaveHooks& hooks) {
    bool hasRequest = false;
    const int row = AddCardRequest(st, grid, page, p, o, hasRequest);
    if (!hasRequest) return false;
    auto storeHere = [&] { return page == 0 ? StoreProductRequests(st, ref) : StoreSalerRequest(st, ref); };
    bool ok = false;
    if (mode == fCopyRef) {
        ok = storeHere();
    } else if (mode == fNewRef) {
        // Only an exception leads to storing here. A SendNew that returns false, or is not set,
        // counts as a failed save.
        try {
            ok = hooks.SendNew && hooks.SendNew(row);
        } catch (const std::exception&) {
            // The server could not be asked: the entry is kept here rather than lost.
            ok = storeHere();
        }
    } else if (mode == fEditRef && page == 1) {
        ok = StoreSalerLicenceEdit(st, ref, o.LicenceKey);
    }
    if (ok) {
        if (hooks.Saved) hooks.Saved();
        msg.ShowMsg(kRefUpdated, mkInfo);
    } else {
        msg.ShowMsg(kRefRecordUpdateFailed, mkError);
    }
    return ok;
}

} // namespace dh
