#pragma once
// Quantities and volumes added exactly. An amount and a capacity are decimal texts of a
// few places held as binary numbers; a sum of those lands on either side of a rounding
// threshold as its representation errors fall (0.000033 x 1.5 l is exactly 0.00000495 dal,
// a half of the fifth decimal by the rounding rule, yet its binary product lies below it).
// Each value is taken back to its decimal, products and sums are made in whole numbers of
// 1e-15, and the total is rounded once, exactly, at the end. A value that is no decimal of
// that many places (or no finite number) is added as it is, and its total is then rounded
// as before.
#include <cmath>
#include <cstdint>

#include "core/GlobalConst.h"

namespace dh {

class ExactTotal {
public:
    // Places taken back from an amount and from a capacity: 1e-9 x 1e-6 = 1e-15.
    static constexpr long double kAmountScale = 1e9L;
    static constexpr long double kCapacityScale = 1e6L;
    static constexpr std::int64_t kPieceFactor = 1000000;  // an amount's 1e-9 in 1e-15

    // A value as a whole number of 1/scale; false when it is not one (within the noise of
    // its binary form) or too large.
    static bool Scaled(long double x, long double scale, std::int64_t& out) {
        const long double r = x * scale;
        if (!(std::fabs(r) < 4e18L)) return false;
        const long long n = std::llrint(r);
        if (std::fabs(r - static_cast<long double>(n)) > 1e-3L + std::fabs(r) * 1e-15L) return false;
        out = n;
        return true;
    }

    // A whole number of 1e-15 of the unit.
    static ExactTotal Units(__int128 units) {
        ExactTotal t;
        t.units_ = units;
        return t;
    }
    // A value held as it is.
    static ExactTotal Odd(long double v) {
        ExactTotal t;
        t.rest_ = v;
        t.odd_ = true;
        return t;
    }
    // An amount in pieces; `amountUnits`/`amountExact` from Scaled(amount, kAmountScale).
    static ExactTotal Pieces(long double amount, std::int64_t amountUnits, bool amountExact) {
        return amountExact ? Units(static_cast<__int128>(amountUnits) * kPieceFactor) : Odd(amount);
    }
    // amount x capacity (litres).
    static ExactTotal Litres(long double amount, std::int64_t amountUnits, bool amountExact, long double capacity,
                             std::int64_t capacityUnits, bool capacityExact) {
        if (amountExact && capacityExact) return Units(static_cast<__int128>(amountUnits) * capacityUnits);
        return Odd(amount * capacity);
    }

    ExactTotal& operator+=(const ExactTotal& t) {
        units_ += t.units_;
        if (t.odd_) {
            rest_ += t.rest_;
            odd_ = true;
        }
        return *this;
    }
    ExactTotal& operator-=(const ExactTotal& t) {
        units_ -= t.units_;
        if (t.odd_) {
            rest_ -= t.rest_;
            odd_ = true;
        }
        return *this;
    }
    // Adds q, takes it away or leaves the total alone, by the sign (1, -1 or 0).
    void AddSigned(int sign, const ExactTotal& q) {
        if (sign > 0) *this += q;
        else if (sign < 0) *this -= q;
    }
    ExactTotal operator-() const {
        ExactTotal t = *this;
        t.units_ = -t.units_;
        t.rest_ = -t.rest_;
        return t;
    }
    friend ExactTotal operator+(ExactTotal a, const ExactTotal& b) { return a += b; }
    friend ExactTotal operator-(ExactTotal a, const ExactTotal& b) { return a -= b; }

    bool IsZero() const { return units_ == 0 && (!odd_ || rest_ == 0); }

    // The total x `tenths`/10 (1: pieces as they are, 1 of litres: decalitres), rounded to
    // five decimals half away from zero, a remainder of at least 0.495 of the last unit
    // counting as a half; `odd` rounds a value held as it is the same way.
    template <class RoundOdd>
    long double Rounded(bool decalitres, RoundOdd roundOdd) const {
        // Most totals of a movement are zero.
        if (units_ == 0 && !odd_) return 0;
        if (odd_) {
            const long double v = static_cast<long double>(units_) * 1e-15L + rest_;
            return roundOdd(decalitres ? v * 0.1L : v);
        }
        // The last unit of five decimals in 1e-15: 1e-5 piece, or 1e-4 litre (1e-5 dal).
        const std::uint64_t unit = decalitres ? 100000000000ULL : 10000000000ULL;
        return FromHundredThousandths(Steps(unit, true), units_ < 0);
    }

    // The total in decalitres cut (towards zero) to five decimals, for volumes that are
    // not rounded; a value held as it is, as it is.
    long double CutDecalitres() const {
        if (odd_) return (static_cast<long double>(units_) * 1e-15L + rest_) * 0.1L;
        return FromHundredThousandths(Steps(100000000000ULL, false), units_ < 0);
    }

private:
    // |units| in whole steps of `unit`, the remainder counted as a half from 0.495 on when
    // `round`, else dropped.
    unsigned __int128 Steps(std::uint64_t unit, bool round) const {
        const unsigned __int128 a =
            units_ < 0 ? static_cast<unsigned __int128>(-units_) : static_cast<unsigned __int128>(units_);
        unsigned __int128 q;
        std::uint64_t r;
        if (a >> 64 == 0) {
            const std::uint64_t a64 = static_cast<std::uint64_t>(a);
            q = a64 / unit;
            r = a64 % unit;
        } else {
            q = a / unit;
            r = static_cast<std::uint64_t>(a % unit);
        }
        if (round && static_cast<unsigned __int128>(r) * 1000 >= static_cast<unsigned __int128>(unit) * 495) ++q;
        return q;
    }
    // A number of hundred-thousandths as the rounding of five decimals gives it: its whole
    // part plus its fraction, so that it lies next to its text of five decimals.
    static long double FromHundredThousandths(unsigned __int128 q, bool negative) {
        const long double whole = static_cast<long double>(q / 100000);
        const long double frac = static_cast<long double>(static_cast<std::uint64_t>(q % 100000));
        const long double r = whole + frac / 100000.0L;
        return negative ? -r : r;
    }

    __int128 units_ = 0;  // 1e-15 of the unit
    long double rest_ = 0;
    bool odd_ = false;
};

// One row's quantity in pieces and its volume in litres, exact where its values allow.
struct ExactTerms {
    ExactTotal pieces, litres;
    ExactTerms(long double amount, long double capacity) {
        std::int64_t a = 0, c = 0;
        const bool aExact = ExactTotal::Scaled(amount, ExactTotal::kAmountScale, a);
        const bool cExact = ExactTotal::Scaled(capacity, ExactTotal::kCapacityScale, c);
        pieces = ExactTotal::Pieces(amount, a, aExact);
        litres = ExactTotal::Litres(amount, a, aExact, capacity, c, cExact);
    }
};

// The totals of one movement (TDvizenie's fields) while its rows are added.
struct ExactDvizenie {
    ExactTotal ost0, prih, rash, vozv_post, vozv_pokup, brak, ost1, oder, move_in, move_out, ostAM;

    // A row of the period of type `type` (1 to 7; any other adds nothing).
    void AddToPeriod(int type, const ExactTotal& q) {
        switch (type) {
        case 1: prih += q; break;
        case 2: rash += q; break;
        case 3: vozv_post += q; oder -= q; break;
        case 4: vozv_pokup += q; oder += q; break;
        case 5: brak += q; oder -= q; break;
        case 6: move_out += q; oder -= q; break;
        case 7: move_in += q; oder += q; break;
        default: break;
        }
    }
    // The opening balance and the closing one from it and the period's totals.
    void Close(const ExactTotal& opening) {
        ost0 = opening;
        ost1 = ost0 + prih - rash - vozv_post + vozv_pokup - brak + move_in - move_out;
    }
    // Every total rounded once to five decimals (in decalitres when `decalitres`: the
    // totals are then of litres); `roundOdd` rounds a total held as it is.
    template <class RoundOdd>
    TDvizenie Rounded(bool decalitres, RoundOdd roundOdd) const {
        TDvizenie d;
        d.ost0 = ost0.Rounded(decalitres, roundOdd);
        d.prih = prih.Rounded(decalitres, roundOdd);
        d.rash = rash.Rounded(decalitres, roundOdd);
        d.vozv_post = vozv_post.Rounded(decalitres, roundOdd);
        d.vozv_pokup = vozv_pokup.Rounded(decalitres, roundOdd);
        d.brak = brak.Rounded(decalitres, roundOdd);
        d.ost1 = ost1.Rounded(decalitres, roundOdd);
        d.oder = oder.Rounded(decalitres, roundOdd);
        d.move_in = move_in.Rounded(decalitres, roundOdd);
        d.move_out = move_out.Rounded(decalitres, roundOdd);
        d.ostAM = ostAM.Rounded(decalitres, roundOdd);
        return d;
    }
};

}  // namespace dh
