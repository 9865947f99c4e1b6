// Finite-field arithmetic for the Reed-Solomon coder: binary fields GF(2^m)
// with log and antilog tables, and integers modulo a non-power-of-two order
// for the operations that need no tables. Orders 2..16384.
#pragma once

#include <cstdint>
#include <vector>

namespace clickvane {

class GaloisField {
  public:
    static constexpr int32_t kMaxOrder = 16384;

    // False on an order outside 2..16384, a binary field without polynomial, a
    // generator outside 0..order-1, or when no primitive element can be found.
    bool Init(int32_t order, int32_t polynomial, int32_t generator);

    // The values Init was given: element count, reduction polynomial of a
    // binary field (x^m included), and the element whose powers make the
    // log and antilog tables.
    int32_t Order() const { return order_; }
    int32_t Polynomial() const { return polynomial_; }
    int32_t Generator() const { return generator_; }
    // The smallest primitive element, 0 when there is none.
    int32_t FindPrimitiveElement() const;
    // Addition is XOR in a binary field and modular addition otherwise.
    int32_t Add(int32_t a, int32_t b) const;
    int32_t Negate(int32_t a) const;
    int32_t Subtract(int32_t a, int32_t b) const;
    // Table operations: arguments outside 0..order-1 give 0. The *Direct forms
    // compute the same without the tables (carry-less products, modular
    // arithmetic), which is how the tables themselves are built.
    int32_t Multiply(int32_t a, int32_t b) const;
    int32_t MultiplyDirect(int32_t a, int32_t b) const;
    int32_t Inverse(int32_t a) const;
    int32_t InverseDirect(int32_t a) const;
    int32_t Divide(int32_t a, int32_t b) const;
    int32_t DivideDirect(int32_t a, int32_t b) const;
    // The k with Generator()^k == a (0 for a outside 1..order-1), and
    // Generator()^k for any k, negative ones included.
    int32_t Log(int32_t a) const;
    int32_t Exp(int32_t k) const;

    // True for a field of 2^m elements.
    bool IsBinary() const { return order_ >= 2 && (order_ & (order_ - 1)) == 0; }
    // Raw tables for callers that run tight loops over one field.
    const int16_t* LogTable() const { return log_.data(); }
    const int16_t* AntilogTable() const { return antilog_.data(); }

  private:
    int32_t order_ = 0;
    int32_t polynomial_ = 0;
    int32_t generator_ = 0;
    // order entries each once Init succeeds: a field costs what its order
    // needs to make, copy and touch (512 bytes each for GF(256)).
    std::vector<int16_t> log_;
    std::vector<int16_t> antilog_;
};

}  // namespace clickvane
