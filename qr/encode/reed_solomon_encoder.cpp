#include "qr/encode/reed_solomon_encoder.h"

namespace clickvane {

int32_t ReedSolomonEncoder::GeneratorCoefficient(int32_t i) const {
    if (i < 0 || i > eccLength_ || i >= kMaxBlock) {
        return 0;
    }
    return coefficients_[i];
}

bool ReedSolomonEncoder::Init(int32_t dataLength, int32_t eccLength, const GaloisField* field,
                              std::optional<int32_t> generatorElement, int32_t firstRoot) {
    if (dataLength < 1 || eccLength < 1 || dataLength + eccLength > kMaxBlock || firstRoot < 0 ||
        field == nullptr) {
        return false;
    }
    // A field is fixed by its order, polynomial and generator, so the 64 KiB
    // copy is skipped when those already match (every symbol of one encoder).
    if (field != &field_ &&
        (field->Order() != field_.Order() || field->Polynomial() != field_.Polynomial() ||
         field->Generator() != field_.Generator())) {
        field_ = *field;
    }
    int32_t b = 0;
    if (generatorElement.has_value() && *generatorElement != 0) {
        b = *generatorElement;
    } else if (generatorElement_ != 0) {
        b = generatorElement_;
    } else {
        b = field_.Generator();
    }
    if (b == 0) {
        return false;
    }
    dataLength_ = dataLength;
    eccLength_ = eccLength;
    generatorElement_ = b;
    firstRoot_ = firstRoot;

    // e = b^c by square and multiply.
    int32_t power = 1;
    int32_t square = b;
    for (int32_t c = firstRoot; c > 0; c >>= 1) {
        if (c & 1) {
            power = field_.Multiply(power, square);
        }
        square = field_.Multiply(square, square);
    }
    int32_t e = field_.Negate(power);
    coefficients_.fill(0);
    coefficients_[0] = e;
    coefficients_[1] = 1;
    // Multiply in one root (x - b^(c+i-1)) at a time, lowest coefficient first.
    for (int32_t i = 2; i <= eccLength; ++i) {
        e = field_.Multiply(e, b);
        coefficients_[i] = 1;
        for (int32_t j = i - 1; j >= 1; --j) {
            coefficients_[j] =
                field_.Add(coefficients_[j - 1], field_.Multiply(coefficients_[j], e));
        }
        coefficients_[0] = field_.Multiply(coefficients_[0], e);
    }
    for (int32_t i = 0; i <= eccLength; ++i) {
        coefficientLogs_[i] = coefficients_[i] == 0 ? -1 : field_.Log(coefficients_[i]);
    }
    return true;
}

bool ReedSolomonEncoder::EncodeBlock(std::span<int32_t> block) const {
    const int32_t k = dataLength_;
    const int32_t n = eccLength_;
    if (k < 1 || n < 1 || block.size() < static_cast<size_t>(k) + static_cast<size_t>(n)) {
        return false;
    }
    std::array<int32_t, kMaxBlock> work;
    for (int32_t i = 0; i < n; ++i) {
        work[i] = 0;
    }
    const int32_t order = field_.Order();
    for (int32_t i = n; i < n + k; ++i) {
        // Symbols outside the field would index past the tables.
        const int32_t symbol = block[i];
        work[i] = symbol >= 0 && symbol < order ? symbol : 0;
    }
    if (field_.IsBinary() && order > 2) {
        // Subtraction is XOR and each product two table lookups; the
        // coefficient logs were taken once in Init.
        const int16_t* log = field_.LogTable();
        const int16_t* antilog = field_.AntilogTable();
        const int32_t period = order - 1;
        for (int32_t j = k - 1; j >= 0; --j) {
            const int32_t lead = work[j + n];
            if (lead == 0) {
                continue;
            }
            const int32_t leadLog = log[lead];
            for (int32_t i = 0; i < n; ++i) {
                const int32_t cLog = coefficientLogs_[i];
                if (cLog < 0) {
                    continue;
                }
                int32_t sum = leadLog + cLog;
                if (sum >= period) {
                    sum -= period;
                }
                work[j + i] ^= antilog[sum];
            }
            // The lead term cancels against coefficient n = 1.
            work[j + n] = 0;
        }
    } else {
        for (int32_t j = k - 1; j >= 0; --j) {
            const int32_t lead = work[j + n];
            for (int32_t i = 0; i < n; ++i) {
                work[j + i] = field_.Subtract(work[j + i], field_.Multiply(lead, coefficients_[i]));
            }
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        block[i] = field_.Negate(work[i]);
    }
    return true;
}

}  // namespace clickvane
