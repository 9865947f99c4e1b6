// Systematic Reed-Solomon encoder over a GaloisField: builds the generator
// polynomial prod (x - b^(c+j)), j = 0..n-1, and computes the n check symbols
// of a block by long division. Encoding only; no decoding or erasure handling.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "qr/encode/galois_field.h"

namespace clickvane {

class ReedSolomonEncoder {
  public:
    static constexpr int32_t kMaxBlock = 1024;

    // The field, the generator element b and the first root c of the
    // generator polynomial, and the block shape k (data) and n (check) that
    // Init set.
    GaloisField GetField() const { return field_; }
    void SetField(const GaloisField& field) { field_ = field; }
    int32_t GeneratorElement() const { return generatorElement_; }
    void SetGeneratorElement(int32_t b) { generatorElement_ = b; }
    int32_t DataLength() const { return dataLength_; }
    int32_t EccLength() const { return eccLength_; }
    int32_t FirstRoot() const { return firstRoot_; }
    // Coefficient of x^i; 0 outside 0..n.
    int32_t GeneratorCoefficient(int32_t i) const;
    // k data symbols, n check symbols, k + n <= 1024; field must be given.
    bool Init(int32_t dataLength, int32_t eccLength, const GaloisField* field,
              std::optional<int32_t> generatorElement, int32_t firstRoot);
    // block[i] is the coefficient of x^i: data in n..n+k-1 (first data symbol
    // highest), check symbols written to 0..n-1. False, and nothing written,
    // when the coder is not set up or the block is shorter than k + n.
    bool EncodeBlock(std::span<int32_t> block) const;

  private:
    GaloisField field_;
    int32_t dataLength_ = 0;
    int32_t eccLength_ = 0;
    int32_t generatorElement_ = 0;
    int32_t firstRoot_ = 0;
    std::array<int32_t, kMaxBlock> coefficients_{};
    // log of each coefficient (-1 for 0), for the binary-field fast path.
    std::array<int32_t, kMaxBlock> coefficientLogs_{};
};

}  // namespace clickvane
