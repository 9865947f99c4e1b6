#include "qr/encode/qr_encoder.h"

#include <algorithm>
#include <cstring>

namespace clickvane {

namespace {

// Error-correction characteristics per version (rows) and level L, M, Q, H.
constexpr uint8_t kEccBlocks[40][4] = {
    {1, 1, 1, 1},     {1, 1, 1, 1},     {1, 1, 2, 2},     {1, 2, 2, 4},     {1, 2, 4, 4},
    {2, 4, 4, 4},     {2, 4, 6, 5},     {2, 4, 6, 6},     {2, 5, 8, 8},     {4, 5, 8, 8},
    {4, 5, 8, 11},    {4, 8, 10, 11},   {4, 9, 12, 16},   {4, 9, 16, 16},   {6, 10, 12, 18},
    {6, 10, 17, 16},  {6, 11, 16, 19},  {6, 13, 18, 21},  {7, 14, 21, 25},  {8, 16, 20, 25},
    {8, 17, 23, 25},  {9, 17, 23, 34},  {9, 18, 25, 30},  {10, 20, 27, 32}, {12, 21, 29, 35},
    {12, 23, 34, 37}, {12, 25, 34, 40}, {13, 26, 35, 42}, {14, 28, 38, 45}, {15, 29, 40, 48},
    {16, 31, 43, 51}, {17, 33, 45, 54}, {18, 35, 48, 57}, {19, 37, 51, 60}, {19, 38, 53, 63},
    {20, 40, 56, 66}, {21, 43, 59, 70}, {22, 45, 62, 74}, {24, 47, 65, 77}, {25, 49, 68, 81},
};

constexpr uint8_t kEccPerBlock[40][4] = {
    {7, 10, 13, 17},  {10, 16, 22, 28}, {15, 26, 18, 22}, {20, 18, 26, 16}, {26, 24, 18, 22},
    {18, 16, 24, 28}, {20, 18, 18, 26}, {24, 22, 22, 26}, {30, 22, 20, 24}, {18, 26, 24, 28},
    {20, 30, 28, 24}, {24, 22, 26, 28}, {26, 22, 24, 22}, {30, 24, 20, 24}, {22, 24, 30, 24},
    {24, 28, 24, 30}, {28, 28, 28, 28}, {30, 26, 28, 28}, {28, 26, 26, 26}, {28, 26, 30, 28},
    {28, 26, 28, 30}, {28, 28, 30, 24}, {30, 28, 30, 30}, {30, 28, 30, 30}, {26, 28, 30, 30},
    {28, 28, 28, 30}, {30, 28, 30, 30}, {30, 28, 30, 30}, {30, 28, 30, 30}, {30, 28, 30, 30},
    {30, 28, 30, 30}, {30, 28, 30, 30}, {30, 28, 30, 30}, {30, 28, 30, 30}, {30, 28, 30, 30},
    {30, 28, 30, 30}, {30, 28, 30, 30}, {30, 28, 30, 30}, {30, 28, 30, 30}, {30, 28, 30, 30},
};

// Count-field widths and largest counts per version group (A, B, C) and mode.
constexpr int32_t kCountBits[3][4] = {{8, 10, 9, 8}, {16, 12, 11, 10}, {16, 14, 13, 12}};
constexpr int32_t kMaxCount[3][4] = {
    {255, 1023, 511, 255}, {65535, 4095, 2047, 1023}, {65535, 16383, 8191, 4095}};
constexpr int32_t kModeIndicator[4] = {0x4, 0x1, 0x2, 0x8};
constexpr int32_t kGroupFirstVersion[3] = {1, 10, 27};
constexpr int32_t kGroupLastVersion[3] = {9, 26, 40};

constexpr int32_t kSearchStart = 0x7FFFFFFF;

// Appends bits most significant first; cells past the end are counted only.
class BitWriter {
public:
    explicit BitWriter(std::span<uint8_t> bits) : bits_(bits) {}
    void Put(uint32_t value, int32_t count) {
        for (int32_t k = count - 1; k >= 0; --k) {
            if (static_cast<size_t>(position_) < bits_.size()) {
                bits_[position_] = static_cast<uint8_t>((value >> k) & 1);
            }
            ++position_;
        }
    }
    int32_t position() const { return position_; }

private:
    std::span<uint8_t> bits_;
    int32_t position_ = 0;
};

}  // namespace

std::string_view QrModeName(int32_t mode) {
    switch (mode) {
        case kModeByte:
            return "byte";
        case kModeNumeric:
            return "numeric";
        case kModeAlphanumeric:
            return "alphanumeric";
        case kModeKanji:
            return "kanji";
        default:
            return {};
    }
}

char EccLevelLetter(int32_t level) {
    static constexpr char kLetters[] = "LMQH";
    return level >= 1 && level <= 4 ? kLetters[level - 1] : '?';
}

QrEncoder::QrEncoder() {
    field_.Init(256, 0x11D, 2);
    for (int32_t v = 1; v <= kMaxVersion; ++v) {
        int32_t step = 255;
        if (v >= 35) {
            step = 2 * (v / 3) + 2;
        } else if (v >= 28) {
            step = 2 * (v / 3) + 6;
        } else if (v >= 21) {
            step = (v + 2) & ~1;
        } else if (v >= 14) {
            step = 2 * ((2 * v + 4) / 3);
        } else if (v >= 7) {
            step = 2 * v + 2;
        }
        alignmentStep_[v - 1] = static_cast<uint8_t>(step);
        for (int32_t l = 0; l < 4; ++l) {
            eccBlockCount_[v - 1][l] = kEccBlocks[v - 1][l];
            eccCodewordsPerBlock_[v - 1][l] = kEccPerBlock[v - 1][l];
        }
    }
    for (int32_t i = 0; i < 18; ++i) {
        bitWeights_[i] = 1 << i;
    }
    symbolMatrix_.assign(1, 0);
    ReserveBuffers();
}

QrEncoder::QrEncoder(const QrEncoder& other)
    : field_(other.field_),
      reedSolomon_(other.reedSolomon_),
      alignmentStep_(other.alignmentStep_),
      eccBlockCount_(other.eccBlockCount_),
      eccCodewordsPerBlock_(other.eccCodewordsPerBlock_),
      bitWeights_(other.bitWeights_),
      symbolMatrix_(other.symbolMatrix_),
      leftMargin_(other.leftMargin_),
      topMargin_(other.topMargin_),
      rightMargin_(other.rightMargin_),
      bottomMargin_(other.bottomMargin_),
      symbolSize_(other.symbolSize_),
      symbolVersion_(other.symbolVersion_),
      symbolLevel_(other.symbolLevel_),
      symbolMask_(other.symbolMask_),
      dataBits_(other.dataBits_),
      kanjiMode_(other.kanjiMode_),
      darkColour_(other.darkColour_),
      lightColour_(other.lightColour_),
      segments_(other.segments_) {
    ReserveBuffers();
}

QrEncoder& QrEncoder::operator=(const QrEncoder& other) {
    if (this == &other) {
        return *this;
    }
    // Element-wise assignment keeps this object's buffer capacities.
    field_ = other.field_;
    reedSolomon_ = other.reedSolomon_;
    alignmentStep_ = other.alignmentStep_;
    eccBlockCount_ = other.eccBlockCount_;
    eccCodewordsPerBlock_ = other.eccCodewordsPerBlock_;
    bitWeights_ = other.bitWeights_;
    symbolMatrix_.assign(other.symbolMatrix_.begin(), other.symbolMatrix_.end());
    leftMargin_ = other.leftMargin_;
    topMargin_ = other.topMargin_;
    rightMargin_ = other.rightMargin_;
    bottomMargin_ = other.bottomMargin_;
    symbolSize_ = other.symbolSize_;
    symbolVersion_ = other.symbolVersion_;
    symbolLevel_ = other.symbolLevel_;
    symbolMask_ = other.symbolMask_;
    dataBits_ = other.dataBits_;
    kanjiMode_ = other.kanjiMode_;
    darkColour_ = other.darkColour_;
    lightColour_ = other.lightColour_;
    segments_.assign(other.segments_.begin(), other.segments_.end());
    layoutVersion_ = 0;
    return *this;
}

void QrEncoder::ReserveBuffers() {
    constexpr size_t kStride = kMaxSymbolSize + 3;
    symbolMatrix_.reserve(kStride * kStride);
    searchTable_.resize(std::max(searchTable_.size(), static_cast<size_t>(kMaxInputBytes) * 4));
    modes_.resize(std::max(modes_.size(), static_cast<size_t>(kMaxInputBytes)));
    bitBuffer_.resize(kBitBufferCells);
    dataCodewords_.reserve(kBitBufferCells / 8);
    codewords_.reserve(kBitBufferCells / 8);
    functionMatrix_.reserve(kStride * kStride);
    layoutFunctions_.reserve(kStride * kStride);
    placementOrder_.reserve(kBitBufferCells);
    dataMatrix_.reserve(static_cast<size_t>(kMaxSymbolSize) * kMaxSymbolSize);
    // A segment takes at least 18 bits, so 23648 data bits hold fewer than 1400.
    segments_.reserve(2048);
    segmentScratch_.reserve(2048);
}

int32_t QrEncoder::SymbolSize(int32_t version) const {
    if (version >= 1 && version <= kMaxVersion) {
        return 4 * version + 17;
    }
    if (version >= -4 && version <= -1) {
        return 9 - 2 * version;
    }
    return 0;
}

int32_t QrEncoder::RawDataModules(int32_t version) const {
    const int32_t s = SymbolSize(version);
    if (version >= -4 && version <= -1) {
        return s * s - 81 + 4 * version;
    }
    if (version < 1 || version > kMaxVersion) {
        return 0;
    }
    int32_t r = s * (s - 2) - 191;
    const int32_t n = AlignmentCoordinateCount(version);
    if (n >= 2) {
        r += n * (10 - 25 * n) + 55;
        if (n >= 3) {
            r -= 36;
        }
    }
    return r;
}

int32_t QrEncoder::TotalCodewords(int32_t version) const {
    if (version >= 1 && version <= kMaxVersion) {
        return RawDataModules(version) / 8;
    }
    if (version >= -4 && version <= -1) {
        return (RawDataModules(version) + 4) / 8;
    }
    return 0;
}

int32_t QrEncoder::AlignmentCoordinateCount(int32_t version) const {
    return version > 1 ? version / 7 + 2 : 1;
}

int32_t QrEncoder::AlignmentPatternCount(int32_t version) const {
    const int32_t n = AlignmentCoordinateCount(version);
    return n < 2 ? 0 : n * n - 3;
}

int32_t QrEncoder::DataCapacityBits(int32_t version, int32_t level) const {
    if (version < 1 || version > kMaxVersion || level < 1 || level > 4) {
        return 0;
    }
    const int32_t blocks = eccBlockCount_[version - 1][level - 1];
    const int32_t ecc = eccCodewordsPerBlock_[version - 1][level - 1];
    return 8 * (TotalCodewords(version) - blocks * ecc);
}

int32_t QrEncoder::CharClass(uint8_t byte) const {
    if (byte >= '0' && byte <= '9') {
        return 1;
    }
    if ((byte >= 'A' && byte <= 'Z') || byte == ' ' || byte == '$' || byte == '%' || byte == '*' ||
        byte == '+' || byte == '-' || byte == '.' || byte == '/' || byte == ':') {
        return 2;
    }
    return 0;
}

bool QrEncoder::IsKanjiPair(uint8_t first, uint8_t second) const {
    if (second < 0x40) {
        return false;
    }
    return (first >= 0x81 && first <= 0x9F) || (first >= 0xE0 && first <= 0xEA) ||
           (first == 0xEB && second < 0xC0);
}

int32_t QrEncoder::AlphanumericValue(uint8_t byte) const {
    if (byte >= '0' && byte <= '9') {
        return byte - '0';
    }
    if (byte >= 'A' && byte <= 'Z') {
        return byte - 'A' + 10;
    }
    switch (byte) {
        case ' ':
            return 36;
        case '$':
            return 37;
        case '%':
            return 38;
        case '*':
            return 39;
        case '+':
            return 40;
        case '-':
            return 41;
        case '.':
            return 42;
        case '/':
            return 43;
        case ':':
            return 44;
        default:
            return 0;
    }
}

int32_t QrEncoder::Group(int32_t version) {
    if (version < 10) {
        return 0;
    }
    return version <= 26 ? 1 : 2;
}

int32_t QrEncoder::Search(std::span<const uint8_t> bytes, int32_t group) {
    const size_t n = bytes.size();
    if (searchTable_.size() < n * 4) {
        searchTable_.resize(n * 4);
    }
    const int32_t* countBits = kCountBits[group];
    const int32_t* maxCount = kMaxCount[group];
    ModeCost* table = searchTable_.data();

    // Best candidate over the four predecessor records; continuing the same
    // mode is cheaper, every other choice opens a segment.
    auto choose = [&](const ModeCost* previous, int32_t mode, int32_t openCost,
                      auto continueCost) {
        ModeCost best{-1, kSearchStart, 0};
        for (int32_t m = 0; m < 4; ++m) {
            const ModeCost& p = previous[m];
            const bool continues = m == mode && p.run < maxCount[mode];
            const int32_t candidate = continues ? p.cost + continueCost(p.run) : p.cost + openCost;
            if (candidate < best.cost) {
                best = {m, candidate, continues ? p.run + 1 : 1};
            }
        }
        return best;
    };

    for (size_t i = 0; i < n; ++i) {
        ModeCost* here = table + i * 4;
        const ModeCost* before = i >= 1 ? table + (i - 1) * 4 : nullptr;
        const int32_t cls = CharClass(bytes[i]);

        const int32_t byteOpen = 4 + countBits[kModeByte] + 8;
        here[kModeByte] = before == nullptr
                              ? ModeCost{-1, byteOpen, 1}
                              : choose(before, kModeByte, byteOpen, [](int32_t) { return 8; });

        const int32_t numericOpen = 4 + countBits[kModeNumeric] + 4;
        if (cls != 1) {
            here[kModeNumeric] = {-1, kImpossibleCost, 0};
        } else if (before == nullptr) {
            here[kModeNumeric] = {-1, numericOpen, 1};
        } else {
            here[kModeNumeric] = choose(before, kModeNumeric, numericOpen,
                                        [](int32_t run) { return run % 3 == 0 ? 4 : 3; });
        }

        const int32_t alphaOpen = 4 + countBits[kModeAlphanumeric] + 6;
        if (cls < 1) {
            here[kModeAlphanumeric] = {-1, kImpossibleCost, 0};
        } else if (before == nullptr) {
            here[kModeAlphanumeric] = {-1, alphaOpen, 1};
        } else {
            here[kModeAlphanumeric] = choose(before, kModeAlphanumeric, alphaOpen,
                                             [](int32_t run) { return run % 2 == 0 ? 6 : 5; });
        }

        // A kanji character covers this byte and the one before; its
        // predecessor is the record two bytes back.
        const int32_t kanjiOpen = 4 + countBits[kModeKanji] + 13;
        if (i < 1 || !kanjiMode_ || !IsKanjiPair(bytes[i - 1], bytes[i])) {
            here[kModeKanji] = {-1, kImpossibleCost, 0};
        } else if (i == 1) {
            here[kModeKanji] = {-1, kanjiOpen, 1};
        } else {
            here[kModeKanji] = choose(table + (i - 2) * 4, kModeKanji, kanjiOpen,
                                      [](int32_t) { return 13; });
        }
    }

    const ModeCost* last = table + (n - 1) * 4;
    int32_t finalMode = 0;
    for (int32_t m = 1; m < 4; ++m) {
        if (last[m].cost < last[finalMode].cost) {
            finalMode = m;
        }
    }
    return finalMode;
}

int32_t QrEncoder::WriteStream(std::span<uint8_t> bits, std::span<const uint8_t> bytes,
                               int32_t group, int32_t finalMode,
                               std::vector<QrSegment>* segments) {
    if (segments != nullptr) {
        segments->clear();
    }
    BitWriter writer(bits);
    const int32_t n = static_cast<int32_t>(bytes.size());
    if (n < 1) {
        writer.Put(0, 4);
        return writer.position();
    }
    if (modes_.size() < static_cast<size_t>(n)) {
        modes_.resize(n);
    }
    // Walk back through the chosen predecessors to label every byte.
    int32_t position = n - 1;
    int32_t mode = finalMode;
    while (position >= 0) {
        if (mode < 0) {
            // Cannot happen with a complete table; byte mode keeps it sound.
            mode = kModeByte;
        }
        const int32_t previous = searchTable_[static_cast<size_t>(position) * 4 + mode].previousMode;
        if (mode == kModeKanji && position >= 1) {
            modes_[position] = modes_[position - 1] = kModeKanji;
            position -= 2;
        } else {
            modes_[position] = static_cast<uint8_t>(mode == kModeKanji ? kModeByte : mode);
            position -= 1;
        }
        mode = previous;
    }

    const int32_t* countBits = kCountBits[group];
    const int32_t* maxCount = kMaxCount[group];
    int32_t start = 0;
    while (start < n) {
        const int32_t segmentMode = modes_[start];
        const int32_t limit = segmentMode == kModeKanji ? 2 * maxCount[kModeKanji]
                                                        : maxCount[segmentMode];
        int32_t end = start + 1;
        while (end < n && end - start < limit && modes_[end] == segmentMode) {
            ++end;
        }
        const int32_t length = end - start;
        const int32_t count = segmentMode == kModeKanji ? length / 2 : length;
        writer.Put(kModeIndicator[segmentMode], 4);
        writer.Put(static_cast<uint32_t>(count), countBits[segmentMode]);
        const uint8_t* data = bytes.data() + start;
        switch (segmentMode) {
            case kModeByte:
                for (int32_t i = 0; i < length; ++i) {
                    writer.Put(data[i], 8);
                }
                break;
            case kModeNumeric: {
                int32_t i = 0;
                for (; i + 3 <= length; i += 3) {
                    writer.Put((data[i] & 0xF) * 100 + (data[i + 1] & 0xF) * 10 + (data[i + 2] & 0xF),
                               10);
                }
                if (length - i == 2) {
                    writer.Put((data[i] & 0xF) * 10 + (data[i + 1] & 0xF), 7);
                } else if (length - i == 1) {
                    writer.Put(data[i] & 0xF, 4);
                }
                break;
            }
            case kModeAlphanumeric: {
                int32_t i = 0;
                for (; i + 2 <= length; i += 2) {
                    writer.Put(AlphanumericValue(data[i]) * 45 + AlphanumericValue(data[i + 1]), 11);
                }
                if (i < length) {
                    writer.Put(AlphanumericValue(data[i]), 6);
                }
                break;
            }
            case kModeKanji:
                for (int32_t i = 0; i + 1 < length; i += 2) {
                    const int32_t c = data[i];
                    const int32_t d = data[i + 1];
                    const int32_t lead = c <= 0x9F ? c - 0x81 : c - 0xC1;
                    writer.Put(static_cast<uint32_t>(lead * 0xC0 + (d - 0x40)), 13);
                }
                break;
            default:
                break;
        }
        if (segments != nullptr) {
            segments->push_back({segmentMode, count});
        }
        start = end;
    }
    writer.Put(0, 4);
    return writer.position();
}

int32_t QrEncoder::EncodeData(std::span<uint8_t> bits, std::span<const uint8_t> bytes,
                              int32_t version, bool measureOnly) {
    if (bytes.empty()) {
        BitWriter(bits).Put(0, 4);
        return 4;
    }
    const int32_t group = Group(version);
    const int32_t finalMode = Search(bytes, group);
    if (measureOnly) {
        return searchTable_[(bytes.size() - 1) * 4 + finalMode].cost + 4;
    }
    return WriteStream(bits, bytes, group, finalMode, nullptr);
}

void QrEncoder::DrawFunctionPatterns(std::span<uint8_t> matrix, int32_t version) const {
    if (version < 1 || version > kMaxVersion) {
        return;
    }
    const int32_t size = SymbolSize(version);
    const int32_t stride = size + 3;
    if (matrix.size() < static_cast<size_t>(stride) * stride) {
        return;
    }
    auto set = [&](int32_t row, int32_t column, uint8_t value) {
        matrix[static_cast<size_t>(row) * stride + column] = value;
    };

    for (int32_t r = 0; r <= 7; ++r) {
        for (int32_t c = 0; c <= 7; ++c) {
            const bool light = r == 7 || c == 7 || ((r == 1 || r == 5) && c >= 1 && c <= 5) ||
                               ((c == 1 || c == 5) && r >= 1 && r <= 5);
            const uint8_t value = light ? 2 : 1;
            set(r, c, value);
            set(size - 1 - r, c, value);
            set(r, size - 1 - c, value);
        }
    }
    for (int32_t i = 0; i <= 7; ++i) {
        set(8, i, 2);
        set(i, 8, 2);
        set(8, size - 1 - i, 2);
        set(size - 1 - i, 8, 2);
    }
    set(8, 8, 2);
    set(size - 8, 8, 1);
    if (version >= 7) {
        for (int32_t a = size - 11; a <= size - 9; ++a) {
            for (int32_t b = 0; b <= 6; ++b) {
                set(a, b, 2);
                set(b, a, 2);
            }
        }
    }
    for (int32_t i = 8; i <= size - 9; ++i) {
        const uint8_t value = i % 2 == 0 ? 1 : 2;
        set(6, i, value);
        set(i, 6, value);
    }
    if (version >= 2) {
        int32_t centres[7];
        int32_t count = 0;
        const int32_t step = alignmentStep_[version - 1];
        for (int32_t x = size - 7; x >= 18 && count < 7; x -= step) {
            centres[count++] = x;
        }
        auto pattern = [&](int32_t y, int32_t x) {
            for (int32_t dy = -2; dy <= 2; ++dy) {
                for (int32_t dx = -2; dx <= 2; ++dx) {
                    const bool dark =
                        dy == 2 || dy == -2 || dx == 2 || dx == -2 || (dy == 0 && dx == 0);
                    set(y + dy, x + dx, dark ? 1 : 2);
                }
            }
        };
        for (int32_t i = 0; i < count; ++i) {
            for (int32_t j = 0; j < count; ++j) {
                pattern(centres[i], centres[j]);
            }
            if (centres[i] != size - 7) {
                pattern(6, centres[i]);
                pattern(centres[i], 6);
            }
        }
    }
}

namespace {

// Inverts every module of a size x size matrix where the condition holds; the
// condition is a template argument so that each pattern gets its own loop.
template <typename Condition>
void InvertWhere(uint8_t* matrix, int32_t size, Condition condition) {
    for (int32_t r = 0; r < size; ++r) {
        uint8_t* row = matrix + static_cast<size_t>(r) * size;
        for (int32_t c = 0; c < size; ++c) {
            row[c] ^= condition(r, c) ? 1 : 0;
        }
    }
}

}  // namespace

int32_t QrEncoder::ApplyMask(std::span<uint8_t> matrix, int32_t size, int32_t mask) const {
    if (mask < 0 || mask > 7) {
        mask = 0;
    }
    if (size <= 0 || matrix.size() < static_cast<size_t>(size) * size) {
        return mask;
    }
    uint8_t* m = matrix.data();
    switch (mask) {
        case 0:
            InvertWhere(m, size, [](int32_t r, int32_t c) { return (r + c) % 2 == 0; });
            break;
        case 1:
            InvertWhere(m, size, [](int32_t r, int32_t) { return r % 2 == 0; });
            break;
        case 2:
            InvertWhere(m, size, [](int32_t, int32_t c) { return c % 3 == 0; });
            break;
        case 3:
            InvertWhere(m, size, [](int32_t r, int32_t c) { return (r + c) % 3 == 0; });
            break;
        case 4:
            InvertWhere(m, size, [](int32_t r, int32_t c) { return (r / 2 + c / 3) % 2 == 0; });
            break;
        case 5:
            InvertWhere(m, size, [](int32_t r, int32_t c) { return (r * c) % 2 + (r * c) % 3 == 0; });
            break;
        case 6:
            InvertWhere(m, size,
                        [](int32_t r, int32_t c) { return ((r * c) % 2 + (r * c) % 3) % 2 == 0; });
            break;
        default:
            InvertWhere(m, size,
                        [](int32_t r, int32_t c) { return ((r + c) % 2 + (r * c) % 3) % 2 == 0; });
            break;
    }
    return mask;
}

int32_t QrEncoder::BchRemainder(int32_t value, int32_t generator, int32_t topBit,
                                int32_t bitCount) const {
    for (int32_t i = 0; i < bitCount; ++i) {
        value = static_cast<int32_t>(static_cast<uint32_t>(value) << 1);
        if (value & topBit) {
            value = (value ^ generator) & (topBit - 1);
        }
    }
    return value;
}

int32_t QrEncoder::FormatBits(int32_t level, int32_t mask) const {
    const int32_t f = (level - 1) ^ 1;
    const int32_t d = 8 * (f & 3) + (mask & 7);
    return (1024 * d + BchRemainder(d, 0x537, 0x400, 10)) ^ 0x5412;
}

int32_t QrEncoder::VersionBits(int32_t version) const {
    return version * 4096 + BchRemainder(version, 0x1F25, 0x1000, 12);
}

bool QrEncoder::InterleaveBlocks(std::span<const uint8_t> data, int32_t version, int32_t level,
                                 std::span<uint8_t> out) {
    if (version < 1 || version > kMaxVersion || level < 1 || level > 4) {
        return false;
    }
    const int32_t blocks = eccBlockCount_[version - 1][level - 1];
    const int32_t ecc = eccCodewordsPerBlock_[version - 1][level - 1];
    const int32_t total = TotalCodewords(version);
    const int32_t dataCount = total - blocks * ecc;
    if (data.size() != static_cast<size_t>(dataCount) || out.size() < static_cast<size_t>(total)) {
        return false;
    }
    const int32_t longLength = (dataCount + blocks - 1) / blocks;
    const int32_t shortBlocks = dataCount % blocks > 0 ? blocks - dataCount % blocks : 0;
    if (!reedSolomon_.Init(longLength, ecc, &field_, std::nullopt, 0)) {
        return false;
    }
    std::span<int32_t> work(workBlock_.data(), static_cast<size_t>(longLength + ecc));
    int32_t offset = 0;
    for (int32_t k = 0; k < blocks; ++k) {
        const int32_t length = k < shortBlocks ? longLength - 1 : longLength;
        // A short block leaves the top entry 0: a leading zero does not
        // change the remainder.
        work[longLength + ecc - 1] = 0;
        for (int32_t j = 0; j < length; ++j) {
            work[length + ecc - 1 - j] = data[offset + j];
        }
        reedSolomon_.EncodeBlock(work);
        for (int32_t j = 0; j < length; ++j) {
            const int32_t position =
                j <= longLength - 2 ? j * blocks + k : (longLength - 1) * blocks + (k - shortBlocks);
            out[position] = data[offset + j];
        }
        for (int32_t i = 0; i < ecc; ++i) {
            out[dataCount + i * blocks + k] = static_cast<uint8_t>(work[ecc - 1 - i]);
        }
        offset += length;
    }
    return true;
}

int32_t QrEncoder::PlacementOrder(std::span<const uint8_t> functions, int32_t version,
                                  int32_t count, std::vector<uint16_t>& order) const {
    order.clear();
    const int32_t size = SymbolSize(version);
    const int32_t stride = size + 3;
    auto visit = [&](int32_t row, int32_t column) {
        if (static_cast<int32_t>(order.size()) < count &&
            functions[static_cast<size_t>(row) * stride + column] == 0) {
            order.push_back(static_cast<uint16_t>(row * size + column));
        }
    };
    // Column pairs from the right edge, alternately upwards and downwards;
    // the vertical timing column 6 is stepped over.
    int32_t r = size;
    while (r > 4 && static_cast<int32_t>(order.size()) < count) {
        int32_t right = r - 1;
        int32_t left = r - 2;
        if (r - 2 < 6) {
            right = r - 2;
            left = r - 3;
        }
        for (int32_t row = size - 1; row >= 0; --row) {
            visit(row, right);
            visit(row, left);
        }
        r -= 4;
        right = r + 1;
        left = r;
        if (r < 6) {
            right = r;
            left = r - 1;
        }
        for (int32_t row = 0; row < size; ++row) {
            visit(row, right);
            visit(row, left);
        }
    }
    return static_cast<int32_t>(order.size());
}

int32_t QrEncoder::PlaceCodewords(std::span<const uint8_t> codewords,
                                  std::span<const uint8_t> functions, int32_t version,
                                  std::span<uint8_t> data) const {
    if (version < 1 || version > kMaxVersion) {
        return 0;
    }
    const int32_t size = SymbolSize(version);
    const int32_t stride = size + 3;
    if (functions.size() < static_cast<size_t>(stride) * stride ||
        data.size() < static_cast<size_t>(size) * size) {
        return 0;
    }
    const int32_t total =
        static_cast<int32_t>(std::min<size_t>(codewords.size(), TotalCodewords(version))) * 8;
    std::vector<uint16_t> order;
    order.reserve(total);
    PlacementOrder(functions, version, total, order);
    return PlaceBits(codewords, order, size, data);
}

int32_t QrEncoder::PlaceBits(std::span<const uint8_t> codewords, std::span<const uint16_t> order,
                             int32_t size, std::span<uint8_t> data) {
    std::fill(data.begin(), data.begin() + static_cast<size_t>(size) * size, 0);
    const int32_t count = static_cast<int32_t>(order.size());
    for (int32_t bit = 0; bit < count; ++bit) {
        data[order[bit]] = (codewords[bit >> 3] >> (7 - (bit & 7))) & 1;
    }
    return count;
}

bool QrEncoder::BuildSymbol(std::span<const uint8_t> bytes, std::optional<int16_t> version,
                            std::optional<int16_t> level, std::optional<int16_t> mask,
                            std::optional<uint32_t> darkColour, std::optional<uint32_t> lightColour,
                            std::optional<int32_t> leftMargin, std::optional<int32_t> topMargin,
                            std::optional<int32_t> rightMargin,
                            std::optional<int32_t> bottomMargin) {
    int32_t wanted = version.value_or(0);
    if (wanted < 0) {
        return false;
    }
    int32_t ecc = level.value_or(kEccLevelM);
    if (ecc < 1 || ecc > 4) {
        ecc = kEccLevelM;
    }
    if (bytes.size() > static_cast<size_t>(kMaxInputBytes)) {
        return false;
    }

    // Version choice: the count widths are fixed within a group, so one
    // measurement per group decides all of its versions.
    std::span<uint8_t> bits(bitBuffer_);
    int32_t chosen = 0;
    int32_t written = 0;
    if (wanted >= 1 && wanted <= kMaxVersion) {
        chosen = wanted;
        const int32_t group = Group(chosen);
        const int32_t finalMode = bytes.empty() ? 0 : Search(bytes, group);
        written = WriteStream(bits, bytes, group, finalMode, &segmentScratch_);
        if (written - 4 > DataCapacityBits(chosen, ecc)) {
            return false;
        }
    } else {
        for (int32_t group = 0; group < 3 && chosen == 0; ++group) {
            // No mode packs a byte into fewer than 10/3 bits (numeric), so a
            // group whose largest version is below that bound cannot fit and
            // is skipped without measuring; the choice stays the same.
            const int64_t lowerBound = (10 * static_cast<int64_t>(bytes.size()) + 2) / 3;
            if (lowerBound > DataCapacityBits(kGroupLastVersion[group], ecc)) {
                continue;
            }
            int32_t finalMode = 0;
            int32_t measured = 4;
            if (!bytes.empty()) {
                finalMode = Search(bytes, group);
                measured = searchTable_[(bytes.size() - 1) * 4 + finalMode].cost + 4;
            }
            for (int32_t v = kGroupFirstVersion[group]; v <= kGroupLastVersion[group]; ++v) {
                if (measured - 4 <= DataCapacityBits(v, ecc)) {
                    chosen = v;
                    break;
                }
            }
            if (chosen != 0) {
                // The search table still holds this group's result.
                written = WriteStream(bits, bytes, group, finalMode, &segmentScratch_);
            }
        }
        if (chosen == 0) {
            return false;
        }
    }

    const int32_t size = SymbolSize(chosen);
    const int64_t left = leftMargin.value_or(0);
    const int64_t top = topMargin.value_or(0);
    const int64_t right = rightMargin.value_or(0);
    const int64_t bottom = bottomMargin.value_or(0);
    if (size + left + right <= 0 || size + top + bottom <= 0) {
        return false;
    }

    // Terminator as far as it fits, zero bits to a codeword boundary, then the
    // alternating pad codewords.
    const int32_t capacity = DataCapacityBits(chosen, ecc);
    int32_t position = std::min(written, capacity);
    while (position % 8 != 0) {
        bits[position++] = 0;
    }
    for (uint8_t pad = 0xEC; position < capacity; pad = pad == 0xEC ? 0x11 : 0xEC) {
        for (int32_t k = 7; k >= 0; --k) {
            bits[position++] = (pad >> k) & 1;
        }
    }
    dataCodewords_.resize(capacity / 8);
    for (int32_t i = 0; i < capacity / 8; ++i) {
        uint8_t value = 0;
        for (int32_t k = 0; k < 8; ++k) {
            value = static_cast<uint8_t>((value << 1) | bits[i * 8 + k]);
        }
        dataCodewords_[i] = value;
    }

    codewords_.resize(TotalCodewords(chosen));
    if (!InterleaveBlocks(dataCodewords_, chosen, ecc, codewords_)) {
        return false;
    }

    // The function layer and the placement order depend on the version only;
    // they are kept from the previous symbol when the version is the same.
    const int32_t stride = size + 3;
    if (layoutVersion_ != chosen) {
        layoutFunctions_.assign(static_cast<size_t>(stride) * stride, 0);
        DrawFunctionPatterns(layoutFunctions_, chosen);
        PlacementOrder(layoutFunctions_, chosen, 8 * TotalCodewords(chosen), placementOrder_);
        layoutVersion_ = chosen;
    }
    functionMatrix_.assign(layoutFunctions_.begin(), layoutFunctions_.end());
    dataMatrix_.resize(static_cast<size_t>(size) * size);
    PlaceBits(codewords_, placementOrder_, size, dataMatrix_);
    const int32_t maskUsed = ApplyMask(dataMatrix_, size, mask.value_or(-1));
    for (int32_t r = 0; r < size; ++r) {
        uint8_t* functionRow = functionMatrix_.data() + static_cast<size_t>(r) * stride;
        const uint8_t* dataRow = dataMatrix_.data() + static_cast<size_t>(r) * size;
        for (int32_t c = 0; c < size; ++c) {
            functionRow[c] = functionRow[c] == 0 ? dataRow[c] : (functionRow[c] & 1);
        }
    }
    auto set = [&](int32_t row, int32_t column, int32_t value) {
        functionMatrix_[static_cast<size_t>(row) * stride + column] = static_cast<uint8_t>(value & 1);
    };
    if (chosen >= 7) {
        const int32_t word = VersionBits(chosen);
        for (int32_t k = 0; k < 18; ++k) {
            const int32_t bit = (word >> k) & 1;
            set(k / 3, size - 11 + k % 3, bit);
            set(size - 11 + k % 3, k / 3, bit);
        }
    }
    const int32_t format = FormatBits(ecc, maskUsed);
    for (int32_t i = 0; i <= 5; ++i) {
        set(8, i, format >> (14 - i));
        set(5 - i, 8, format >> (5 - i));
    }
    set(8, 7, format >> 8);
    set(8, 8, format >> 7);
    set(7, 8, format >> 6);
    for (int32_t i = 0; i <= 6; ++i) {
        set(size - 1 - i, 8, format >> (14 - i));
    }
    for (int32_t i = 0; i <= 7; ++i) {
        set(8, size - 8 + i, format >> (7 - i));
    }

    std::swap(symbolMatrix_, functionMatrix_);
    std::swap(segments_, segmentScratch_);
    leftMargin_ = static_cast<int32_t>(left);
    topMargin_ = static_cast<int32_t>(top);
    rightMargin_ = static_cast<int32_t>(right);
    bottomMargin_ = static_cast<int32_t>(bottom);
    symbolSize_ = size;
    symbolVersion_ = chosen;
    symbolLevel_ = ecc;
    symbolMask_ = maskUsed;
    dataBits_ = written - 4;
    darkColour_ = darkColour.value_or(0);
    lightColour_ = lightColour.value_or(0xFFFFFF);
    return true;
}

uint8_t QrEncoder::GetModule(int32_t row, int32_t column, bool raw) const {
    const int64_t stride = matrixStride();
    int64_t r = row;
    int64_t c = column;
    if (!raw) {
        r -= topMargin_;
        c -= leftMargin_;
    }
    if (r < 1 || c < 1 || r > stride || c > stride) {
        return 0;
    }
    return symbolMatrix_[static_cast<size_t>((r - 1) * stride + (c - 1))];
}

}  // namespace clickvane
