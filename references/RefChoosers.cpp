/*
 * Reads the choosers' lists from the Saler, Producer and Production tables and the divisions from
 * the KPP list in the program state. The functions are independent of one another and need only
 * the open reference database or the state. A database error never reaches the caller, who gets
 * what was collected up to it. The search builds its SQL from the filters that are filled and
 * binds the same ones afterwards.
 */
#include "references/RefChoosers.h"

#include <exception>

#include "references/RefBooks.h"
#include "references/RefRecords.h"

namespace dh {

namespace {

std::string NumberText(const db::Statement& q, int i) {
    return q.IsNull(i) ? std::string() : ShortNumberText(static_cast<long double>(q.Double(i)));
}

} // namespace

std::vector<std::string> LoadSalerTexts(db::Database& ref) {
    std::vector<std::string> out;
    try {
        // The key is compared as a number first, so "10" beats "9", which a text comparison would
        // rank the other way; the text settles equal numbers.
        db::Statement q(ref,
                        "SELECT s.OrgINN || ' - ' || s.OrgName FROM Saler s WHERE s.rowid = (SELECT t.rowid FROM "
                        "Saler t WHERE t.OrgINN = s.OrgINN ORDER BY CAST(t.PK AS INTEGER) DESC, t.PK DESC LIMIT 1) "
                        "AND IFNULL(s.OrgINN, '') <> '' ORDER BY s.OrgINN");
        while (q.Step()) out.push_back(q.Text(0));
    } catch (const std::exception&) {
    }
    return out;
}

std::vector<std::string> SalerKpps(db::Database& ref, const std::string& inn) {
    std::vector<std::string> out;
    try {
        db::Statement q(ref, "SELECT DISTINCT OrgKPP FROM Saler WHERE OrgINN = :I ORDER BY OrgKPP");
        q.Bind(":I", inn);
        while (q.Step()) out.push_back(q.Text(0));
    } catch (const std::exception&) {
    }
    return out;
}

std::string ProducerAddress(db::Database& ref, const std::string& inn, const std::string& kpp) {
    try {
        // Of several rows with the same INN and KPP, the one with the lowest rowid answers.
        db::Statement q(ref, "SELECT Address FROM Producer WHERE INN = :I AND KPP = :K ORDER BY rowid");
        q.Bind(":I", inn).Bind(":K", kpp);
        if (q.Step()) return q.Text(0);
    } catch (const std::exception&) {
    }
    return {};
}

TKppChoice KppChoices(const TProgramState& st, TTypeSelKPP purpose) {
    TKppChoice c;
    if (st.SLKpp)
        for (int i = 0; i < st.SLKpp->Count(); ++i) c.Items.push_back(st.SLKpp->Strings(i));
    if (c.Items.empty()) return c;
    // Stays the choice for either purpose when the main KPP is not in the list.
    c.Selected = 0;
    const std::string main = st.CurOrg.Kpp0.str();
    for (std::size_t i = 0; i < c.Items.size(); ++i) {
        if (c.Items[i] != main) continue;
        if (purpose == fKppXML) {
            c.Selected = static_cast<int>(i);
        } else {
            // Later positions shift down here, so the loop must end at once. From A and B with A
            // as the main KPP, B remains at position 0; a list of the main KPP alone ends empty
            // with -1.
            c.Items.erase(c.Items.begin() + static_cast<std::ptrdiff_t>(i));
            c.Selected = c.Items.empty() ? -1 : 0;
        }
        break;
    }
    return c;
}

int KppIndex(const TProgramState& st, const std::string& kpp) {
    if (!st.SLKpp) return -1;
    for (int i = 0; i < st.SLKpp->Count(); ++i)
        if (st.SLKpp->Strings(i) == kpp) return i;
    return -1;
}

void FillReferenceSearchGrid(TextGrid& grid, db::Database& ref, int kind, const std::string& name,
                             const std::string& kindCode) {
    grid.BeginUpdate();
    grid.Clear();
    grid.ClearFilters();
    grid.SetFixedCols(1);
    grid.SetFixedRows(1);
    std::vector<std::string> headers{"№"};
    std::string sql;
    if (kind == 0) {
        headers.insert(headers.end(), {"Код продукции EAN13", "Код АП", "Наименование продукции", "% спирта",
                                       "Емккость", "Наименование производ.", "ИНН производителя",
                                       "КПП производителя"});
        sql = "SELECT DISTINCT p.EAN13, p.FNSCode, p.Productname, p.AlcVol, p.Capacity, r.FullName, r.INN, r.KPP "
              "FROM Production p JOIN Producer r ON r.INN = p.prodkod AND r.KPP = p.prodcod WHERE 1";
        // "WHERE 1" lets each filter be appended with AND, whichever of them are filled.
        if (!name.empty()) sql += " AND p.Productname LIKE :N ESCAPE '\\'";
        if (!kindCode.empty()) sql += " AND p.FNSCode = :F";
        sql += " ORDER BY p.Productname, p.EAN13";
    } else {
        headers.insert(headers.end(),
                       {"Наименование поставщика", "ИНН поставщика", "КПП поставщика", "Адрес поставщика"});
        sql = "SELECT OrgName, OrgINN, OrgKPP, Address FROM Saler WHERE 1";
        if (!name.empty()) sql += " AND OrgName LIKE :N ESCAPE '\\'";
        sql += " ORDER BY OrgName, OrgINN, OrgKPP";
    }
    grid.SetColCount(static_cast<int>(headers.size()));
    grid.SetRowCount(1);
    grid.SetHeaders(headers);
    grid.SetAutoNumber(true);
    try {
        db::Statement q(ref, sql);
        // These conditions repeat the ones that built the SQL, as a parameter exists only where
        // its filter was appended.
        if (!name.empty()) q.Bind(":N", LikeContainsPattern(name));
        if (kind == 0 && !kindCode.empty()) q.Bind(":F", kindCode);
        while (q.Step()) {
            const int r = grid.AddRow();
            // Grid column 0 is the row number, hence i + 1. Product columns 3 and 4 are AlcVol and
            // Capacity.
            for (int i = 0; i < q.ColumnCount(); ++i)
                grid.SetCell(i + 1, r, kind == 0 && (i == 3 || i == 4) ? NumberText(q, i) : q.Text(i));
        }
    } catch (const std::exception&) {
    }
    // Reached after a failed query too, so BeginUpdate is matched; the headers and the rows read
    // so far remain.
    grid.EndUpdate();
}

} // namespace dh
