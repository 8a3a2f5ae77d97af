#include "register/RefChoice.h"

#include "core/Conversions.h"
#include "core/FormatSettings.h"
#include "core/GlobalUtils.h"
#include "references/RefLookups.h"
#include "register/Movements.h"

namespace dh {

namespace {

std::string At(const std::vector<std::string>& v, std::size_t i) { return i < v.size() ? v[i] : std::string(); }

long double Number(const std::string& s) {
    long double v = 0;
    return TryStrToFloatAny(s, v) ? v : 0;
}

std::string Fixed(long double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*Lf", decimals, v);
    std::string s = buf;
    for (char& c : s)
        if (c == '.') c = FormatSettings().DecimalSeparator;
    return s;
}

} // namespace

int CopyReferenceChoice(TProgramState& st, db::Database& ref, const TextGrid& reg, int row, TTypeForm tab, int kind,
                        const std::vector<std::string>& result, const TSetRegisterCell& set) {
    const bool returnsOrWriteOff = tab == fVPok || tab == fBrak;
    const bool receipts = tab == fPrihod || tab == fVPost;
    if (kind == 0 && (returnsOrWriteOff || receipts)) {
        const int ean = returnsOrWriteOff ? 6 : 9;
        const int text = ean + 1;
        const int qty = returnsOrWriteOff ? 8 : 11;
        const int dal = returnsOrWriteOff ? 9 : 12;
        const int pname = returnsOrWriteOff ? 11 : 14;
        const int pinn = pname + 1, pkpp = pname + 2;
        const long double alc = Number(At(result, 4));
        const long double vol = Number(At(result, 5));
        TProducer producer;
        producer.pInn = At(result, 7);
        producer.pKpp = At(result, 8);
        FindProducerByInnKpp(st, ref, producer, true, false);
        const std::string kindCode = At(result, 2);
        const long double decalitres = Number(reg.Cell(qty, row)) * 0.1L * vol;
        set(ean, At(result, 1));
        set(text, At(result, 3) + ";  " + Fixed(alc, 1) + "%; объем " + Fixed(vol, receipts ? 3 : 2) + "л.");
        set(pinn, At(result, 7));
        set(pkpp, At(result, 8));
        set(2, kindCode);
        set(1, std::to_string(FormOfProductCode(kindCode)));
        set(pname, producer.pName.str());
        set(dal, Fixed(decalitres, 5));
    } else if (kind == 1 && receipts) {
        set(6, At(result, 2));
        set(7, At(result, 3));
        set(8, At(result, 1));
        TSaler saler;
        saler.sInn = At(result, 2);
        saler.sKpp = At(result, 3);
        bool licence = false;
        FindSalerByInnKpp(st, ref, saler, licence, true, false);
    } else {
        return -1;
    }
    const std::string& key = reg.Cell(reg.ColCount() - 1, row);
    return EmptyOrNull(key) ? 0 : 1;
}

} // namespace dh
