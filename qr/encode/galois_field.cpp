/*
 * Builds log and antilog tables for a finite field and does arithmetic on them. Init sets the
 * order and polynomial first, because finding a generator and filling the tables both multiply
 * through MultiplyDirect, which reads those two; the table operations work after that. Multiply,
 * Divide and Inverse add or subtract logs modulo order - 1, the period of the generator's powers.
 * The direct forms need no tables and serve orders that are not a power of two, for which Init
 * sets just a few table entries.
 */
#include "qr/encode/galois_field.h"

#include <cstddef>

namespace clickvane {

namespace {

bool IsPowerOfTwo(int32_t q) {
    return q >= 2 && (q & (q - 1)) == 0;
}

}  // namespace

int32_t GaloisField::FindPrimitiveElement() const {
    if (order_ < 2) {
        return 0;
    }
    // g is primitive exactly when g^(N/p) != 1 for every prime p dividing N.
    const int32_t n = order_ - 1;
    // For order 256, N is 255 = 3 * 5 * 17, so the exponents to test are 85, 51 and 15. A field of
    // two elements has no candidate here, since the search starts at 2; Init sets that field up by
    // itself.
    int32_t exponents[32];
    int32_t exponentCount = 0;
    int32_t rest = n;
    if (rest % 2 == 0) {
        exponents[exponentCount++] = n / 2;
        while (rest % 2 == 0) {
            rest /= 2;
        }
    }
    // Trial division may stop near the square root of what is left, and a rest above 1 is then a
    // prime itself: for 255, after taking out 3 and 5 the limit falls to 6 and 17 remains.
    auto bound = [](int32_t v) {
        int32_t r = 0;
        while ((r + 1) * (r + 1) <= v) {
            ++r;
        }
        return r + 2;
    };
    int32_t limit = bound(rest);
    for (int32_t p = 3; p <= limit; p += 2) {
        if (rest % p == 0) {
            exponents[exponentCount++] = n / p;
            while (rest % p == 0) {
                rest /= p;
            }
            limit = bound(rest);
        }
    }
    if (rest > 1) {
        exponents[exponentCount++] = n / rest;
    }

    for (int32_t g = 2; g <= order_ - 1; ++g) {
        // squares[j] holds g^(2^j). Fourteen of them cover exponents up to 16383, the largest N
        // that kMaxOrder allows; exponent 85 multiplies entries 0, 2, 4 and 6.
        int32_t squares[14];
        squares[0] = g;
        for (int j = 1; j < 14; ++j) {
            squares[j] = MultiplyDirect(squares[j - 1], squares[j - 1]);
        }
        bool rejected = false;
        for (int32_t e = 0; e < exponentCount && !rejected; ++e) {
            int32_t power = 1;
            for (int j = 0; j < 14; ++j) {
                if (exponents[e] & (1 << j)) {
                    power = MultiplyDirect(power, squares[j]);
                }
            }
            rejected = power == 1;
        }
        if (!rejected) {
            return g;
        }
    }
    return 0;
}

bool GaloisField::Init(int32_t order, int32_t polynomial, int32_t generator) {
    if (order < 2 || order > kMaxOrder) {
        return false;
    }
    if (generator < 0 || generator >= order) {
        return false;
    }
    if (order == 2) {
        order_ = 2;
        polynomial_ = 2;
        generator_ = 1;
        log_.assign(2, 0);
        antilog_.assign(2, 1);
        return true;
    }
    const bool binary = IsPowerOfTwo(order);
    if (binary && polynomial == 0) {
        return false;
    }
    // The search multiplies through order_ and polynomial_, so they are
    // stored before it; a failed search restores the previous field.
    const int32_t oldOrder = order_;
    const int32_t oldPolynomial = polynomial_;
    order_ = order;
    polynomial_ = binary ? polynomial : order;
    if (generator == 0) {
        generator = FindPrimitiveElement();
        if (generator == 0) {
            order_ = oldOrder;
            polynomial_ = oldPolynomial;
            return false;
        }
    }
    generator_ = generator;
    log_.assign(static_cast<std::size_t>(order), 0);
    antilog_.assign(static_cast<std::size_t>(order), 0);
    log_[0] = 0;
    log_[1] = 0;
    log_[generator] = 1;
    antilog_[0] = 1;
    // The powers repeat after order - 1 steps, so this entry equals antilog_[0]. Inverse(1) reads
    // it, because log 0 gives index order - 1.
    antilog_[order - 1] = 1;
    antilog_[1] = static_cast<int16_t>(generator);
    if (binary) {
        int32_t d = generator;
        for (int32_t k = 2; k <= order - 2; ++k) {
            d = MultiplyDirect(d, generator);
            antilog_[k] = static_cast<int16_t>(d);
            log_[d] = static_cast<int16_t>(k);
        }
    }
    return true;
}

int32_t GaloisField::Add(int32_t a, int32_t b) const {
    if (IsBinary()) {
        return a ^ b;
    }
    const int32_t sum = a + b;
    return sum >= order_ ? sum - order_ : sum;
}

int32_t GaloisField::Negate(int32_t a) const {
    if (IsBinary() || a == 0) {
        return a;
    }
    return order_ - a;
}

int32_t GaloisField::Subtract(int32_t a, int32_t b) const {
    if (IsBinary()) {
        return a ^ b;
    }
    const int32_t difference = a - b;
    return difference < 0 ? difference + order_ : difference;
}

int32_t GaloisField::Multiply(int32_t a, int32_t b) const {
    if (a <= 0 || b <= 0 || a >= order_ || b >= order_) {
        return 0;
    }
    // Both logs are below order - 1, so one subtraction brings the sum back: in GF(256) logs 200
    // and 100 give 300, then 45.
    int32_t k = log_[a] + log_[b];
    if (k >= order_ - 1) {
        k -= order_ - 1;
    }
    return antilog_[k];
}

int32_t GaloisField::MultiplyDirect(int32_t a, int32_t b) const {
    if (a == 0 || b == 0) {
        return 0;
    }
    if (order_ == 2) {
        return 1;
    }
    if (!IsBinary()) {
        if (order_ < 2) {
            return 0;
        }
        return static_cast<int32_t>((static_cast<int64_t>(a) * b) % order_);
    }
    if (a < 0 || b < 0 || a >= order_ || b >= order_) {
        return 0;
    }
    // Carry-less product, reducing by the polynomial whenever the x^m bit
    // appears; the multiplicand is doubled once per bit position of b.
    int32_t result = 0;
    uint32_t rest = static_cast<uint32_t>(b);
    while (rest != 0) {
        if (rest & 1) {
            result ^= a;
        }
        rest >>= 1;
        a <<= 1;
        // The order is the x^m bit itself. For polynomial 0x11D, 0x80 doubles to 0x100, and the
        // reduction leaves 0x1D.
        if (a & order_) {
            a = (a ^ polynomial_) & (order_ - 1);
        }
    }
    return result;
}

int32_t GaloisField::Inverse(int32_t a) const {
    if (a <= 0 || a >= order_) {
        return 0;
    }
    return antilog_[order_ - 1 - log_[a]];
}

int32_t GaloisField::InverseDirect(int32_t a) const {
    if (a == 0) {
        return 0;
    }
    if (order_ == 2) {
        return 1;
    }
    if (IsBinary() || order_ < 2) {
        return 0;
    }
    // Extended Euclid on (order, a).
    int64_t r0 = order_, r1 = ((a % order_) + order_) % order_;
    int64_t t0 = 0, t1 = 1;
    // Keeps t * a equal to r modulo the order for both pairs. For order 7 and a = 3, r runs 7, 3,
    // 1, 0 and t runs 0, 1, -2, 7, so the result is -2 + 7 = 5, and 3 * 5 = 15 is 1 modulo 7.
    while (r1 != 0) {
        const int64_t q = r0 / r1;
        const int64_t r2 = r0 - q * r1;
        r0 = r1;
        r1 = r2;
        const int64_t t2 = t0 - q * t1;
        t0 = t1;
        t1 = t2;
    }
    int64_t inverse = t0 % order_;
    if (inverse < 0) {
        inverse += order_;
    }
    return static_cast<int32_t>(inverse);
}

int32_t GaloisField::Divide(int32_t a, int32_t b) const {
    if (a <= 0 || b <= 0 || a >= order_ || b >= order_) {
        return 0;
    }
    int32_t k = log_[a] - log_[b];
    if (k < 0) {
        k += order_ - 1;
    }
    return antilog_[k];
}

int32_t GaloisField::DivideDirect(int32_t a, int32_t b) const {
    // a times the inverse of b. InverseDirect already gives 0 for b = 0 and in
    // binary fields, which have no direct division.
    const int32_t inverse = InverseDirect(b);
    if (a == 0 || inverse == 0) {
        return 0;
    }
    const int64_t result = (static_cast<int64_t>(a) * inverse) % order_;
    return static_cast<int32_t>(result < 0 ? result + order_ : result);
}

int32_t GaloisField::Log(int32_t a) const {
    if (a < 0 || a >= order_) {
        return 0;
    }
    // Zero has no logarithm, but its entry is 0 just as for 1, so callers must test for zero
    // before using the result.
    return log_[a];
}

int32_t GaloisField::Exp(int32_t k) const {
    if (order_ < 2) {
        return 0;
    }
    const int32_t period = order_ - 1;
    int32_t index = k % period;
    // C++ keeps the sign of k in the remainder: in GF(256), k = -1 becomes 254, which gives the
    // inverse of the generator.
    if (index < 0) {
        index += period;
    }
    return antilog_[index];
}

}  // namespace clickvane
