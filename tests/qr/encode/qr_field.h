// The QR Code field, GF(256) over x^8 + x^4 + x^3 + x^2 + 1 with generator 2,
// as the field and Reed-Solomon tests build it.
#pragma once

#include <gtest/gtest.h>

#include "qr/encode/galois_field.h"

namespace clickvane::testing_support {

inline GaloisField QrField() {
    GaloisField f;
    EXPECT_TRUE(f.Init(256, 0x11D, 2));
    return f;
}

}  // namespace clickvane::testing_support
