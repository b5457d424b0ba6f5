/*
 * Implements exact decimal numbers held as a sign, a 128-bit mantissa of at most 38 digits and an
 * exponent. The arithmetic operations widen the mantissas into BigUInt, an unbounded unsigned
 * integer of 32-bit limbs, and compute the exact result there. They hand that result and its
 * exponent to DecimalAccess::make, which rounds to 38 digits, applies the exponent range, strips
 * trailing zeros and reports the error. Parsing builds a BigUInt from the digits and ends in the
 * same make, while text output converts the mantissa back through BigUInt. Powers of ten come from
 * two lazily built static tables that all of these share, and the metatype is registered during
 * static initialization.
 */
#include "platform/Decimal.h"

#include <QHash>
#include <QVariant>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Unsigned integer of any size, little-endian 32-bit limbs. Only what the
// decimal arithmetic needs; operands stay small (a few hundred bits).
class BigUInt
{
public:
    // Zero is the empty limb vector. The operations below keep the top limb nonzero, which
    // compare(), isZero() and bitLength() rely on.
    BigUInt() = default;
    // Splits the value into limbs, lowest 32 bits first. The loop stops at zero, so zero gives no
    // limbs and the top limb is never zero; 2^32 becomes {0, 1}.
    explicit BigUInt(Decimal::Mantissa v)
    {
        while (v) {
            m_limbs.push_back(static_cast<uint32_t>(v));
            v >>= 32;
        }
    }

    bool isZero() const { return m_limbs.empty(); }
    bool isOdd() const { return !m_limbs.empty() && (m_limbs[0] & 1u); }
    // Counts the bits below the top limb, then adds the position of the top limb's highest set
    // bit: {0, 1} gives 32 + 1 = 33.
    size_t bitLength() const
    {
        if (m_limbs.empty())
            return 0;
        size_t bits = (m_limbs.size() - 1) * 32;
        uint32_t top = m_limbs.back();
        while (top) {
            ++bits;
            top >>= 1;
        }
        return bits;
    }
    bool fitsMantissa() const { return m_limbs.size() <= 4; }
    // Rebuilds the value from the top limb down. More than four limbs would lose their high bits,
    // but make() only calls this once the mantissa is below 10^38, which fits 128 bits.
    Decimal::Mantissa toMantissa() const
    {
        Decimal::Mantissa v = 0;
        for (size_t i = m_limbs.size(); i-- > 0;)
            v = (v << 32) | m_limbs[i];
        return v;
    }

    // No operand carries zero high limbs, so more limbs means a larger value. Equal counts compare
    // limb by limb from the top.
    static int compare(const BigUInt &a, const BigUInt &b)
    {
        if (a.m_limbs.size() != b.m_limbs.size())
            return a.m_limbs.size() < b.m_limbs.size() ? -1 : 1;
        for (size_t i = a.m_limbs.size(); i-- > 0;) {
            if (a.m_limbs[i] != b.m_limbs[i])
                return a.m_limbs[i] < b.m_limbs[i] ? -1 : 1;
        }
        return 0;
    }

    // Each limb sum is at most two 32-bit limbs plus a carry of 1, so it fits 64 bits and the
    // carry out is 0 or 1.
    static BigUInt add(const BigUInt &a, const BigUInt &b)
    {
        BigUInt r;
        const size_t n = std::max(a.m_limbs.size(), b.m_limbs.size());
        r.m_limbs.resize(n);
        uint64_t carry = 0;
        for (size_t i = 0; i < n; ++i) {
            uint64_t s = carry;
            if (i < a.m_limbs.size())
                s += a.m_limbs[i];
            if (i < b.m_limbs.size())
                s += b.m_limbs[i];
            r.m_limbs[i] = static_cast<uint32_t>(s);
            carry = s >> 32;
        }
        if (carry)
            r.m_limbs.push_back(static_cast<uint32_t>(carry));
        return r;
    }

    // a - b with a >= b.
    static BigUInt subtract(const BigUInt &a, const BigUInt &b)
    {
        // Requires a >= b; otherwise the final borrow is lost. A negative limb difference gets
        // 2^32 added and takes one from the next limb. trim() then removes the high zero limbs a
        // close subtraction leaves.
        BigUInt r;
        r.m_limbs.resize(a.m_limbs.size());
        int64_t borrow = 0;
        for (size_t i = 0; i < a.m_limbs.size(); ++i) {
            int64_t d = static_cast<int64_t>(a.m_limbs[i]) - borrow;
            if (i < b.m_limbs.size())
                d -= b.m_limbs[i];
            borrow = 0;
            if (d < 0) {
                d += (int64_t(1) << 32);
                borrow = 1;
            }
            r.m_limbs[i] = static_cast<uint32_t>(d);
        }
        r.trim();
        return r;
    }

    static BigUInt multiply(const BigUInt &a, const BigUInt &b)
    {
        // Schoolbook product into a + b limbs, the most the product can need. The inner sum is at
        // most (2^32-1)^2 + 2(2^32-1) = 2^64 - 1, so it fits 64 bits.
        if (a.isZero() || b.isZero())
            return {};
        BigUInt r;
        r.m_limbs.assign(a.m_limbs.size() + b.m_limbs.size(), 0);
        for (size_t i = 0; i < a.m_limbs.size(); ++i) {
            uint64_t carry = 0;
            for (size_t j = 0; j < b.m_limbs.size(); ++j) {
                uint64_t t = uint64_t(a.m_limbs[i]) * b.m_limbs[j] + r.m_limbs[i + j] + carry;
                r.m_limbs[i + j] = static_cast<uint32_t>(t);
                carry = t >> 32;
            }
            // The carry ripples into higher limbs and stops inside the vector, because the full
            // product fits a + b limbs.
            size_t k = i + b.m_limbs.size();
            while (carry) {
                uint64_t t = uint64_t(r.m_limbs[k]) + carry;
                r.m_limbs[k] = static_cast<uint32_t>(t);
                carry = t >> 32;
                ++k;
            }
        }
        r.trim();
        return r;
    }

    void mulSmallAdd(uint32_t factor, uint32_t addend)
    {
        // Computes this x factor + addend. With factor 10 this appends one decimal digit: from
        // zero, the digits 2 then 5 give {2} then {25}. On the empty value the addend alone
        // becomes the only limb.
        uint64_t carry = addend;
        for (auto &limb : m_limbs) {
            uint64_t t = uint64_t(limb) * factor + carry;
            limb = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        if (carry)
            m_limbs.push_back(static_cast<uint32_t>(carry));
    }

    // Divides in place, answers the remainder.
    uint32_t divSmall(uint32_t divisor)
    {
        // Long division from the top limb down. Each step divides the remainder so far, shifted up
        // 32 bits and joined with the next limb. The divisor must be nonzero; the remainder stays
        // below it, so it fits 32 bits.
        uint64_t rem = 0;
        for (size_t i = m_limbs.size(); i-- > 0;) {
            uint64_t cur = (rem << 32) | m_limbs[i];
            m_limbs[i] = static_cast<uint32_t>(cur / divisor);
            rem = cur % divisor;
        }
        trim();
        return static_cast<uint32_t>(rem);
    }

    static void divMod(const BigUInt &a, const BigUInt &b, BigUInt &q, BigUInt &r)
    {
        // A one-limb divisor takes the fast path. Otherwise a restoring binary long division runs:
        // bits of a enter r from the top, and wherever r reaches b it is reduced and that quotient
        // bit is set.
        if (b.m_limbs.size() == 1) {
            q = a;
            const uint32_t rem = q.divSmall(b.m_limbs[0]);
            r = BigUInt(static_cast<Decimal::Mantissa>(rem));
            return;
        }
        q = BigUInt();
        r = BigUInt();
        if (compare(a, b) < 0) {
            r = a;
            return;
        }
        // The quotient is no larger than a, so a's limb count holds every bit set below.
        q.m_limbs.assign(a.m_limbs.size(), 0);
        for (size_t bit = a.bitLength(); bit-- > 0;) {
            r.shiftLeft1();
            // Shifts the next bit of a, counted down from its highest set bit, into r's lowest
            // bit.
            if (a.m_limbs[bit / 32] & (1u << (bit % 32))) {
                if (r.m_limbs.empty())
                    r.m_limbs.push_back(0);
                r.m_limbs[0] |= 1u;
            }
            if (compare(r, b) >= 0) {
                r = subtract(r, b);
                q.m_limbs[bit / 32] |= (1u << (bit % 32));
            }
        }
        q.trim();
        r.trim();
    }

    // 10^0 ... 10^(count - 1).
    static std::vector<BigUInt> powersOfTen(int count)
    {
        // Each entry is the previous one times ten, starting from 1.
        std::vector<BigUInt> powers;
        powers.reserve(static_cast<size_t>(count));
        BigUInt v(static_cast<Decimal::Mantissa>(1));
        for (int i = 0; i < count; ++i) {
            powers.push_back(v);
            v.mulSmallAdd(10, 0);
        }
        return powers;
    }

    static const BigUInt &pow10(int n)
    {
        // Amounts of money only ever need the first powers; the whole table
        // (to 10^700, some 100 KB) is made when a value far from them asks.
        constexpr int FirstPowers = 2 * Decimal::kMaxDigits + 4;
        // Each function-local static is built once, on first use, with C++'s thread-safe static
        // initialization. FirstPowers is 80, which covers the division scaling, at most 10^78.
        static const std::vector<BigUInt> first = powersOfTen(FirstPowers);
        if (n >= 0 && n < FirstPowers)
            return first[static_cast<size_t>(n)];
        // Any n outside 0..700 makes at() throw std::out_of_range. dropDigits handles more than
        // 690 digits separately.
        static const std::vector<BigUInt> all = powersOfTen(701);
        return all.at(static_cast<size_t>(n));
    }

    int decimalDigits() const
    {
        if (isZero())
            return 1;
        // Estimate from the bit length, then correct against powers of ten.
        int d = static_cast<int>((bitLength() - 1) * 30103 / 100000) + 1;
        // The loops make 10^(d-1) <= value < 10^d hold. For example, 1000 has 10 bits, so the
        // estimate is 9 x 30103 / 100000 + 1 = 3, and 1000 >= 10^3 raises it to 4.
        while (d > 1 && compare(*this, pow10(d - 1)) < 0)
            --d;
        while (compare(*this, pow10(d)) >= 0)
            ++d;
        return d;
    }

    std::string toDecimalString() const
    {
        if (isZero())
            return "0";
        BigUInt v = *this;
        std::string out;
        // Peels off nine-digit chunks by dividing by 10^9, lowest chunk first, and writes their
        // digits backwards. Lower chunks keep all nine digits, zeros included, while the top chunk
        // stops once nothing is left. So 10^9 gives chunks 0 and 1, the text 0000000001, reversed
        // to 1000000000.
        while (!v.isZero()) {
            uint32_t chunk = v.divSmall(1000000000u);
            for (int i = 0; i < 9; ++i) {
                out.push_back(static_cast<char>('0' + chunk % 10));
                chunk /= 10;
                if (v.isZero() && chunk == 0)
                    break;
            }
        }
        while (out.size() > 1 && out.back() == '0')
            out.pop_back();
        std::reverse(out.begin(), out.end());
        return out;
    }

private:
    std::vector<uint32_t> m_limbs;

    // Restores the rule that the top limb is nonzero; zero ends as the empty vector.
    void trim()
    {
        while (!m_limbs.empty() && m_limbs.back() == 0)
            m_limbs.pop_back();
    }
    // Doubles the value: the bit leaving each limb enters the next one, and a bit leaving the top
    // adds a limb.
    void shiftLeft1()
    {
        uint32_t carry = 0;
        for (auto &limb : m_limbs) {
            const uint32_t next = limb >> 31;
            limb = (limb << 1) | carry;
            carry = next;
        }
        if (carry)
            m_limbs.push_back(carry);
    }
};

using Mode = Decimal::RoundingMode;
using Error = Decimal::CalculationError;

// Whether to add one unit to the kept digits. halfCompare compares the
// dropped part with one half of a unit (-1 below, 0 exactly, 1 above).
bool roundsAway(bool negative, int halfCompare, bool droppedNonZero, bool keptOdd, Mode mode)
{
    // A dropped part of zero never rounds. Plain rounds halves away from zero, and Bankers rounds
    // halves to an even last kept digit. Down and Up move toward negative and positive infinity,
    // so for a magnitude they add a unit only when negative or only when positive. For example,
    // 2.5 gives 3 under Plain and 2 under Bankers, and -2.1 gives -3 under Down.
    if (!droppedNonZero)
        return false;
    switch (mode) {
    case Mode::Plain:
        return halfCompare >= 0;
    case Mode::Bankers:
        return halfCompare > 0 || (halfCompare == 0 && keptOdd);
    case Mode::Down:
        return negative;
    case Mode::Up:
        return !negative;
    }
    return false;
}

// Drops `drop` decimal digits from m with rounding; answers whether anything
// nonzero was dropped.
bool dropDigits(BigUInt &m, int drop, bool negative, Mode mode)
{
    // The dropped part is the remainder of division by 10^drop, and doubling it compares it with
    // half a unit without fractions. Dropping 2 digits from 12345 gives 123 remainder 45; 90 <
    // 100, so Plain keeps 123. From 12350 the doubled remainder is 100 == 100, a half, so Plain
    // and Bankers (123 is odd) both give 124.
    if (drop <= 0)
        return false;
    if (drop > 690) {
        // Everything goes; only the direction of rounding is left.
        const bool nonZero = !m.isZero();
        m = BigUInt();
        // Passing "below half" means Plain and Bankers leave zero, and only Down or Up can leave a
        // single unit. This path also keeps pow10 within its table.
        if (nonZero && roundsAway(negative, -1, true, false, mode))
            m = BigUInt(static_cast<Decimal::Mantissa>(1));
        return nonZero;
    }
    BigUInt q, r;
    BigUInt::divMod(m, BigUInt::pow10(drop), q, r);
    const bool nonZero = !r.isZero();
    if (nonZero) {
        BigUInt twice = BigUInt::add(r, r);
        const int half = BigUInt::compare(twice, BigUInt::pow10(drop));
        if (roundsAway(negative, half, true, q.isOdd(), mode))
            q = BigUInt::add(q, BigUInt(static_cast<Decimal::Mantissa>(1)));
    }
    // The added unit can carry into a new digit: 9996 dropping 1 gives 999 + 1 = 1000, a case
    // make() checks for.
    m = q;
    return nonZero;
}

void setError(Error *error, Error value)
{
    // Every error report goes through here, so callers may pass a null pointer.
    if (error)
        *error = value;
}

// m x 10^power in 128 bits, when it fits.
bool scaleFits(Decimal::Mantissa m, int power, Decimal::Mantissa &out)
{
    // The power is at most 38, so the factor (at most 10^38, below 2^128) cannot overflow. The
    // test m > max / factor catches an overflowing product.
    if (power < 0 || power > 38)
        return false;
    Decimal::Mantissa factor = 1;
    for (int i = 0; i < power; ++i)
        factor *= 10;
    const Decimal::Mantissa max = ~Decimal::Mantissa(0);
    if (m != 0 && m > max / factor)
        return false;
    out = m * factor;
    return true;
}

} // namespace

// Friend of Decimal that reaches its private fields, so the BigUInt helpers, which are local to
// this file, can build and read Decimals.
struct DecimalAccess {
    static Decimal nan()
    {
        // Only m_nan is set; the other fields stay zero and non-negative.
        Decimal d;
        d.m_nan = true;
        return d;
    }

    // Brings m x 10^exponent into the representable, compact form.
    static Decimal make(BigUInt m, long long exponent, bool negative, Mode mode, Error *error)
    {
        // The steps run in this order: cut the mantissa to 38 digits, raise an exponent below the
        // range by dropping more digits, absorb an exponent above the range into the mantissa,
        // then strip trailing zeros. Underflow and Overflow return at once. LossOfPrecision is set
        // last, so it never hides them.
        setError(error, Error::NoError);
        // A zero result is the default non-negative zero with exponent 0, whatever sign or
        // exponent came in.
        if (m.isZero())
            return Decimal();
        bool lost = false;
        int digits = m.decimalDigits();
        if (digits > Decimal::kMaxDigits) {
            const int drop = digits - Decimal::kMaxDigits;
            lost = dropDigits(m, drop, negative, mode) || lost;
            exponent += drop;
            // Rounding 38 nines up gives 10^38, which has 39 digits. That value is a power of ten,
            // so one more division by 10 is exact.
            if (BigUInt::compare(m, BigUInt::pow10(Decimal::kMaxDigits)) >= 0) {
                m.divSmall(10); // exactly 10^38: one more trailing zero
                ++exponent;
            }
        }
        if (exponent < Decimal::kMinExponent) {
            const long long drop = Decimal::kMinExponent - exponent;
            // The cap at 1000 keeps the count within the int parameter. Above 690 digits,
            // dropDigits drops everything.
            lost = dropDigits(m, static_cast<int>(std::min<long long>(drop, 1000)), negative, mode) || lost;
            exponent = Decimal::kMinExponent;
            // The value was rounded away completely. For example, 1 x 10^-130 in Plain mode drops
            // two digits, and 1 is below half, so the result is zero with Underflow.
            if (m.isZero()) {
                setError(error, Error::Underflow);
                return Decimal();
            }
            if (BigUInt::compare(m, BigUInt::pow10(Decimal::kMaxDigits)) >= 0) {
                m.divSmall(10);
                ++exponent;
            }
        }
        if (exponent > Decimal::kMaxExponent) {
            // Trade exponent for mantissa digits while there is room.
            const int room = Decimal::kMaxDigits - m.decimalDigits();
            const long long need = exponent - Decimal::kMaxExponent;
            // need is compared before any cast, so exponents far out of range only reach Overflow.
            // For example, 5 x 10^130 has room 37 and need 3, giving 5000 x 10^127.
            if (need > room) {
                setError(error, Error::Overflow);
                return nan();
            }
            BigUInt grown = BigUInt::multiply(m, BigUInt::pow10(static_cast<int>(need)));
            m = grown;
            exponent = Decimal::kMaxExponent;
        }
        // Compact: no trailing zeros in the mantissa where the exponent allows.
        while (exponent < Decimal::kMaxExponent) {
            // Divides a copy and keeps it only when the remainder is zero, so 5600 x 10^-3 becomes
            // 56 x 10^-1. Stopping at exponent 127 keeps the zeros the overflow step just added.
            // This unique form per amount is what isInteger() and qHash() rely on.
            BigUInt t = m;
            if (t.divSmall(10) != 0)
                break;
            m = t;
            ++exponent;
        }
        Decimal d;
        // Every path above leaves the mantissa below 10^38, inside 128 bits.
        d.m_mantissa = m.toMantissa();
        d.m_exponent = static_cast<int>(exponent);
        d.m_negative = negative;
        if (lost)
            setError(error, Error::LossOfPrecision);
        return d;
    }

    static BigUInt big(const Decimal &d) { return BigUInt(d.m_mantissa); }
};

Decimal::Decimal(int value) : Decimal(static_cast<qint64>(value), 0) {}

Decimal::Decimal(qint64 value) : Decimal(value, 0) {}

Decimal::Decimal(qint64 mantissa, int exponent)
{
    const bool negative = mantissa < 0;
    // Negating the unsigned value in two's complement gives the magnitude even for the lowest
    // qint64, whose negation does not fit a qint64.
    uint64_t magnitude = negative ? (~static_cast<uint64_t>(mantissa) + 1u) : static_cast<uint64_t>(mantissa);
    // Zero and out-of-range exponents take the general path. It gives the non-negative zero,
    // rescales into range or gives NaN; for example, Decimal(5, 130) becomes 5000 x 10^127.
    if (magnitude == 0 || exponent < kMinExponent || exponent > kMaxExponent) {
        *this = fromParts(magnitude, exponent, negative);
        return;
    }
    // At most 20 digits and an exponent in range: only the trailing zeros go
    // (what the general path does too, without its wide arithmetic; prices
    // are made this way at every re-price).
    while (exponent < kMaxExponent && magnitude % 10 == 0) {
        magnitude /= 10;
        ++exponent;
    }
    m_mantissa = magnitude;
    m_exponent = exponent;
    m_negative = negative;
}

Decimal Decimal::fromParts(Mantissa mantissa, int exponent, bool negative)
{
    // Rounds plainly and discards the error report; an overflow still shows as NaN.
    return DecimalAccess::make(BigUInt(mantissa), exponent, negative, RoundingMode::Plain, nullptr);
}

Decimal Decimal::notANumber() { return DecimalAccess::nan(); }

std::optional<Decimal> Decimal::parseAmount(const QString &text)
{
    const QString trimmed = text.trimmed();
    bool digits = false;
    bool point = false;
    // Checks the characters first: an optional sign at the start, then only digits and at most one
    // point. Exponents, letters and a second point are refused before parse() sees them.
    for (qsizetype i = trimmed.startsWith(u'+') || trimmed.startsWith(u'-') ? 1 : 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        if (c >= u'0' && c <= u'9')
            digits = true;
        else if (c == u'.' && !point)
            point = true;
        else
            return std::nullopt;
    }
    // A lone sign or point has no digit and gives nothing.
    return digits ? parse(trimmed) : std::nullopt;
}

std::optional<Decimal> Decimal::parse(const QString &text)
{
    // Reads an optional sign, digits with at most one point, then an optional exponent, and
    // requires the text to end there. Leading zeros only move the exponent, so 0.0056 keeps the
    // digits 56 with exponent -4.
    const QString trimmed = text.trimmed();
    const int n = static_cast<int>(trimmed.size());
    int i = 0;
    bool negative = false;
    if (i < n && (trimmed[i] == QLatin1Char('+') || trimmed[i] == QLatin1Char('-'))) {
        negative = trimmed[i] == QLatin1Char('-');
        ++i;
    }
    // Keep the first 40 significant digits; beyond them only note whether
    // anything nonzero follows (enough to round correctly to 38).
    std::string kept;
    bool stickyNonZero = false;
    long long exponent = 0;
    int digitCount = 0;
    bool seenPoint = false;
    for (; i < n; ++i) {
        const QChar c = trimmed[i];
        if (c == QLatin1Char('.')) {
            if (seenPoint)
                return std::nullopt;
            seenPoint = true;
            continue;
        }
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        ++digitCount;
        const char digit = static_cast<char>(c.unicode());
        if (kept.empty() && digit == '0') {
            if (seenPoint)
                --exponent;
            continue;
        }
        if (kept.size() < 40) {
            kept.push_back(digit);
            if (seenPoint)
                --exponent;
        } else {
            if (digit != '0')
                stickyNonZero = true;
            if (!seenPoint)
                ++exponent;
        }
    }
    // Every digit counts here, zeros included, so 000 is zero but "." or "+" alone is no number.
    if (digitCount == 0)
        return std::nullopt;
    if (i < n && (trimmed[i] == QLatin1Char('e') || trimmed[i] == QLatin1Char('E'))) {
        ++i;
        bool expNegative = false;
        if (i < n && (trimmed[i] == QLatin1Char('+') || trimmed[i] == QLatin1Char('-'))) {
            expNegative = trimmed[i] == QLatin1Char('-');
            ++i;
        }
        long long value = 0;
        int expDigits = 0;
        for (; i < n && trimmed[i] >= QLatin1Char('0') && trimmed[i] <= QLatin1Char('9'); ++i) {
            ++expDigits;
            // The million cap stops the exponent from overflowing. make() turns any such size into
            // Overflow, and so nothing, or into underflowed zero. For example, 1e999 needs 872
            // more digits than the 37 it has room for.
            value = std::min<long long>(value * 10 + (trimmed[i].unicode() - '0'), 1000000);
        }
        if (expDigits == 0)
            return std::nullopt;
        exponent += expNegative ? -value : value;
    }
    if (i != n)
        return std::nullopt;
    // Only zeros were read, so the result is zero with its sign and exponent ignored.
    if (kept.empty())
        return Decimal();
    if (stickyNonZero) {
        // The 1 lands after 40 kept digits, so rounding to 38 drops at least three digits. This
        // marker makes the dropped part nonzero and never exactly half: 38 digits, then 50, then
        // more nonzero digits becomes ...501, above half, and rounds up.
        kept.push_back('1');
        --exponent;
    }
    BigUInt m;
    for (char c : kept)
        m.mulSmallAdd(10, static_cast<uint32_t>(c - '0'));
    Error error = Error::NoError;
    Decimal d = DecimalAccess::make(m, exponent, negative, RoundingMode::Plain, &error);
    // Only NaN from overflow rejects the text; precision loss and underflow still give a value.
    if (d.isNaN())
        return std::nullopt;
    return d;
}

Decimal Decimal::fromString(const QString &text) { return parse(text).value_or(notANumber()); }

Decimal Decimal::fromDouble(double value)
{
    if (!std::isfinite(value))
        return notANumber();
    char buffer[64];
    // std::to_chars without a format writes the shortest text that reads back as the same double.
    // That text may use an exponent, which parse() accepts: 1e+300 overflows to NaN and 1e-300
    // underflows to zero.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (result.ec != std::errc())
        return notANumber();
    return fromString(QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer)));
}

// Relies on the compact form: a negative exponent is only kept with a mantissa not divisible by
// ten, which always leaves a fraction.
bool Decimal::isInteger() const { return !m_nan && (m_mantissa == 0 || m_exponent >= 0); }

int Decimal::sign() const
{
    if (m_nan || m_mantissa == 0)
        return 0;
    return m_negative ? -1 : 1;
}

std::string Decimal::toStdString() const
{
    if (m_nan)
        return "NaN";
    const std::string digits = BigUInt(m_mantissa).toDecimalString();
    std::string out;
    if (m_negative && m_mantissa != 0)
        out.push_back('-');
    if (m_exponent >= 0) {
        out += digits;
        if (m_mantissa != 0)
            out.append(static_cast<size_t>(m_exponent), '0');
        return out;
    }
    // The exponent places the point. 56 x 10^-1 gives 5.6, and 48 x 10^-4, with fewer digits than
    // places, gets "0." and two padding zeros: 0.0048.
    const size_t places = static_cast<size_t>(-m_exponent);
    if (digits.size() > places) {
        out += digits.substr(0, digits.size() - places);
        out.push_back('.');
        out += digits.substr(digits.size() - places);
    } else {
        out += "0.";
        out.append(places - digits.size(), '0');
        out += digits;
    }
    return out;
}

QString Decimal::toString() const { return QString::fromStdString(toStdString()); }

double Decimal::toDouble() const
{
    if (m_nan)
        return std::numeric_limits<double>::quiet_NaN();
    // Goes through the exact text, which std::from_chars reads to the nearest double.
    const std::string text = toStdString();
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::optional<qint64> Decimal::toInt64() const
{
    if (m_nan)
        return std::nullopt;
    // Truncates toward zero: Up (toward positive infinity) for negatives and Down for positives,
    // so -2.7 gives -2 and 2.7 gives 2. The result has exponent 0 or more.
    const Decimal whole = rounded(0, m_negative ? RoundingMode::Up : RoundingMode::Down);
    if (whole.m_mantissa == 0)
        return 0;
    // A nonzero mantissa with exponent above 19 is at least 10^20, beyond 64 bits.
    if (whole.m_exponent > 19)
        return std::nullopt;
    unsigned __int128 magnitude = whole.m_mantissa;
    // One more for negatives lets the lowest qint64, with magnitude 9223372036854775808, through.
    const unsigned __int128 limit =
        static_cast<unsigned __int128>(std::numeric_limits<qint64>::max()) + (whole.m_negative ? 1 : 0);
    if (magnitude > limit)
        return std::nullopt;
    // The check after each factor of ten keeps the 128-bit magnitude below 10 x limit, so it
    // cannot wrap.
    for (int i = 0; i < whole.m_exponent; ++i) {
        magnitude *= 10;
        if (magnitude > limit)
            return std::nullopt;
    }
    if (whole.m_negative)
        return static_cast<qint64>(~static_cast<uint64_t>(magnitude) + 1u);
    return static_cast<qint64>(static_cast<uint64_t>(magnitude));
}

std::optional<qint64> Decimal::toMils() const
{
    if (m_nan)
        return std::nullopt;
    // Shifts the point three places before rounding: 1.2345 becomes 1234.5, which rounds plainly
    // to 1235 mils.
    return multiplyByPowerOf10(*this, 3).rounded(0, RoundingMode::Plain).toInt64();
}

Decimal Decimal::rounded(int scale, RoundingMode mode) const
{
    // In long long: -scale does not fit an int for the lowest int.
    const long long place = -static_cast<long long>(scale);
    // Values with no digit below the target place come back unchanged. Otherwise 5.678 at scale 2
    // is 5678 x 10^-3; one digit is dropped to give 568, and make() rebuilds 568 x 10^-2 = 5.68,
    // stripping any zeros the rounding leaves.
    if (m_nan || m_mantissa == 0 || m_exponent >= place)
        return *this;
    BigUInt m(m_mantissa);
    const long long drop = place - m_exponent;
    // The cap keeps the count in int range; beyond 690 digits, dropDigits rounds everything away.
    dropDigits(m, static_cast<int>(std::min<long long>(drop, 1000)), m_negative, mode);
    return DecimalAccess::make(m, place, m_negative, mode, nullptr);
}

Decimal Decimal::abs() const
{
    Decimal d = *this;
    d.m_negative = false;
    return d;
}

Decimal Decimal::operator-() const
{
    Decimal d = *this;
    // Zero and NaN keep a false sign, so negating zero still gives the non-negative zero.
    if (!d.m_nan && d.m_mantissa != 0)
        d.m_negative = !d.m_negative;
    return d;
}

Decimal Decimal::add(const Decimal &a, const Decimal &b, CalculationError *error, RoundingMode mode)
{
    setError(error, CalculationError::NoError);
    // NaN wins; a zero operand returns the other one unchanged.
    if (a.m_nan || b.m_nan)
        return notANumber();
    if (b.m_mantissa == 0)
        return a;
    if (a.m_mantissa == 0)
        return b;
    // Aligns both mantissas exactly to the smaller exponent. 5.6 + 0.48 is 56 x 10^-1 and 48 x
    // 10^-2, so 560 + 48 = 608 at 10^-2, which is 6.08. The exponent gap is at most 255, within
    // the power table, and the only rounding happens once, in make().
    const int exponent = std::min(a.m_exponent, b.m_exponent);
    const BigUInt ma = BigUInt::multiply(BigUInt(a.m_mantissa), BigUInt::pow10(a.m_exponent - exponent));
    const BigUInt mb = BigUInt::multiply(BigUInt(b.m_mantissa), BigUInt::pow10(b.m_exponent - exponent));
    if (a.m_negative == b.m_negative)
        return DecimalAccess::make(BigUInt::add(ma, mb), exponent, a.m_negative, mode, error);
    // For opposite signs, the smaller magnitude comes off the larger, which also gives its sign.
    // Equal magnitudes cancel to the non-negative zero.
    const int c = BigUInt::compare(ma, mb);
    if (c == 0)
        return Decimal();
    if (c > 0)
        return DecimalAccess::make(BigUInt::subtract(ma, mb), exponent, a.m_negative, mode, error);
    return DecimalAccess::make(BigUInt::subtract(mb, ma), exponent, b.m_negative, mode, error);
}

Decimal Decimal::subtract(const Decimal &a, const Decimal &b, CalculationError *error, RoundingMode mode)
{
    // Negating b leaves zero and NaN as they are, so add() handles them the same way.
    return add(a, -b, error, mode);
}

Decimal Decimal::multiply(const Decimal &a, const Decimal &b, CalculationError *error, RoundingMode mode)
{
    setError(error, CalculationError::NoError);
    if (a.m_nan || b.m_nan)
        return notANumber();
    // The exact product has at most 76 digits. The exponents are summed in long long, and make()
    // rounds to 38 digits and applies the range. A zero operand gives plain zero.
    const BigUInt m = BigUInt::multiply(BigUInt(a.m_mantissa), BigUInt(b.m_mantissa));
    return DecimalAccess::make(m, static_cast<long long>(a.m_exponent) + b.m_exponent, a.m_negative != b.m_negative,
                               mode, error);
}

Decimal Decimal::divide(const Decimal &a, const Decimal &b, CalculationError *error, RoundingMode mode)
{
    setError(error, CalculationError::NoError);
    if (a.m_nan || b.m_nan)
        return notANumber();
    if (b.m_mantissa == 0) {
        setError(error, CalculationError::DivideByZero);
        return notANumber();
    }
    if (a.m_mantissa == 0)
        return Decimal();
    const BigUInt ma(a.m_mantissa);
    const BigUInt mb(b.m_mantissa);
    // Scale the dividend so that the quotient has at least 40 digits.
    const int k = 41 + mb.decimalDigits() - ma.decimalDigits();
    BigUInt q, r;
    BigUInt::divMod(BigUInt::multiply(ma, BigUInt::pow10(k)), mb, q, r);
    long long exponent = static_cast<long long>(a.m_exponent) - b.m_exponent - k;
    if (!r.isZero()) {
        // A nonzero remainder becomes a final 1 digit: it can never sit at
        // the half-way position, so the rounding sees "above" or "below".
        q.mulSmallAdd(10, 1);
        --exponent;
    }
    CalculationError local = CalculationError::NoError;
    Decimal d = DecimalAccess::make(q, exponent, a.m_negative != b.m_negative, mode, &local);
    // An Underflow or Overflow from make() takes precedence; otherwise an inexact quotient reports
    // LossOfPrecision.
    if (local == CalculationError::NoError && !r.isZero())
        local = CalculationError::LossOfPrecision;
    setError(error, local);
    return d;
}

Decimal Decimal::multiplyByPowerOf10(const Decimal &a, int power, CalculationError *error, RoundingMode mode)
{
    setError(error, CalculationError::NoError);
    if (a.m_nan)
        return notANumber();
    if (a.m_mantissa == 0)
        return a;
    // Only the exponent moves. It is summed in long long so that huge powers cannot wrap an int,
    // and make() then grows, rounds, underflows or overflows as the range requires.
    return DecimalAccess::make(BigUInt(a.m_mantissa), static_cast<long long>(a.m_exponent) + power, a.m_negative, mode,
                               error);
}

int Decimal::compare(const Decimal &other) const
{
    // NaN equals NaN and sorts below every number, which keeps the order total.
    if (m_nan || other.m_nan) {
        if (m_nan && other.m_nan)
            return 0;
        return m_nan ? -1 : 1;
    }
    const int sa = sign();
    const int sb = other.sign();
    // Different signs decide at once; zero has sign 0, so negatives, zero and positives order as
    // -1 < 0 < 1.
    if (sa != sb)
        return sa < sb ? -1 : 1;
    if (sa == 0)
        return 0;
    int magnitude;
    // Equal exponents compare mantissas directly. Otherwise both are scaled to the smaller
    // exponent, so 1 x 10^2 against 99 x 10^0 becomes 100 against 99. Gaps up to 38 that do not
    // overflow use 128 bits; other gaps go through BigUInt.
    if (m_exponent == other.m_exponent) {
        magnitude = m_mantissa == other.m_mantissa ? 0 : (m_mantissa < other.m_mantissa ? -1 : 1);
    } else {
        const int exponent = std::min(m_exponent, other.m_exponent);
        Mantissa sa128 = 0;
        Mantissa sb128 = 0;
        if (scaleFits(m_mantissa, m_exponent - exponent, sa128) &&
            scaleFits(other.m_mantissa, other.m_exponent - exponent, sb128)) {
            magnitude = sa128 == sb128 ? 0 : (sa128 < sb128 ? -1 : 1);
            return sa < 0 ? -magnitude : magnitude;
        }
        const BigUInt ma = BigUInt::multiply(BigUInt(m_mantissa), BigUInt::pow10(m_exponent - exponent));
        const BigUInt mb = BigUInt::multiply(BigUInt(other.m_mantissa), BigUInt::pow10(other.m_exponent - exponent));
        magnitude = BigUInt::compare(ma, mb);
    }
    // For negative values the larger magnitude is the smaller number, so the result flips.
    return sa < 0 ? -magnitude : magnitude;
}

std::optional<Decimal> decimalFromVariant(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    // A held Decimal comes out as it is; otherwise the metatype id picks the conversion.
    if (value.metaType() == QMetaType::fromType<Decimal>())
        return value.value<Decimal>();
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::LongLong:
        return Decimal(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::ULongLong:
        // Unsigned values go through fromParts(), so values above the qint64 maximum stay exact.
        return Decimal::fromParts(value.toULongLong(), 0, false);
    case QMetaType::Double:
    case QMetaType::Float: {
        // Doubles that are NaN, infinite or too large for the exponent range give nothing.
        const Decimal d = Decimal::fromDouble(value.toDouble());
        if (d.isNaN())
            return std::nullopt;
        return d;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray:
        // Text goes through parse(), not parseAmount(), so exponent forms such as 1e3 are accepted
        // here.
        return Decimal::parse(value.toString());
    default:
        return std::nullopt;
    }
}

QDebug operator<<(QDebug debug, const Decimal &value)
{
    // The saver restores the stream's spacing when this returns, so nospace() affects only this
    // output.
    QDebugStateSaver saver(debug);
    debug.nospace() << "Decimal(" << value.toString() << ')';
    return debug;
}

// Writes the value as text, which operator>> reads back to the same value.
QDataStream &operator<<(QDataStream &out, const Decimal &value) { return out << value.toString(); }

QDataStream &operator>>(QDataStream &in, Decimal &value)
{
    QString text;
    in >> text;
    // Text that is not a number, including "NaN", reads back as not-a-number.
    value = Decimal::fromString(text);
    return in;
}

size_t qHash(const Decimal &value, size_t seed) noexcept
{
    // The compact form is unique for each amount, so its text is canonical.
    return qHash(value.toString(), seed);
}

namespace {
// Registers the type by name (for values streamed in by name) and lets a
// QVariant holding a Decimal answer toString() with its text and toDouble()
// with its nearest double. Text is not turned into a Decimal implicitly: use
// decimalFromVariant() or Decimal::parse().
const bool g_decimalRegistered = [] {
    // Runs once, during dynamic initialization of this file's statics.
    qRegisterMetaType<Decimal>("Decimal");
    QMetaType::registerConverter<Decimal, QString>(&Decimal::toString);
    QMetaType::registerConverter<Decimal, double>(&Decimal::toDouble);
    return true;
}();
} // namespace
