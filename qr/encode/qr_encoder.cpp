/*
 * Turns bytes into a finished QR symbol. BuildSymbol drives the path: Search finds the cheapest
 * split into modes, WriteStream packs it into the data codewords, PadDataCodewords fills them up,
 * InterleaveBytes adds the check codewords, and PlaceMaskedCodewords and WriteFormatWord draw the
 * matrix. The steps hand results on through shared work buffers, so they must run in that order,
 * one symbol at a time. The last layout and generator polynomial stay cached between calls. The
 * finished symbol is swapped in at the very end, so a failed build leaves the previous one
 * readable.
 */
#include "qr/encode/qr_encoder.h"

#include <algorithm>
#include <cstring>

namespace clickvane {

namespace {

// Error-correction blocks per version (rows) and level L, M, Q, H: how many
// blocks, and check codewords in each block.
struct EccShape {
    uint8_t blocks;
    uint8_t perBlock;
};
// Rows are version - 1 and columns level - 1. Version 5 at level H has 4 blocks with 22 check
// codewords each: 88 of its 134 codewords, which leaves 46 for data. Data capacities are derived
// from these figures, so a changed entry alters the version choice as well as the block layout.
constexpr EccShape kEccShapes[40][4] = {
    {{1, 7}, {1, 10}, {1, 13}, {1, 17}},       // 1
    {{1, 10}, {1, 16}, {1, 22}, {1, 28}},      // 2
    {{1, 15}, {1, 26}, {2, 18}, {2, 22}},      // 3
    {{1, 20}, {2, 18}, {2, 26}, {4, 16}},      // 4
    {{1, 26}, {2, 24}, {4, 18}, {4, 22}},      // 5
    {{2, 18}, {4, 16}, {4, 24}, {4, 28}},      // 6
    {{2, 20}, {4, 18}, {6, 18}, {5, 26}},      // 7
    {{2, 24}, {4, 22}, {6, 22}, {6, 26}},      // 8
    {{2, 30}, {5, 22}, {8, 20}, {8, 24}},      // 9
    {{4, 18}, {5, 26}, {8, 24}, {8, 28}},      // 10
    {{4, 20}, {5, 30}, {8, 28}, {11, 24}},     // 11
    {{4, 24}, {8, 22}, {10, 26}, {11, 28}},    // 12
    {{4, 26}, {9, 22}, {12, 24}, {16, 22}},    // 13
    {{4, 30}, {9, 24}, {16, 20}, {16, 24}},    // 14
    {{6, 22}, {10, 24}, {12, 30}, {18, 24}},   // 15
    {{6, 24}, {10, 28}, {17, 24}, {16, 30}},   // 16
    {{6, 28}, {11, 28}, {16, 28}, {19, 28}},   // 17
    {{6, 30}, {13, 26}, {18, 28}, {21, 28}},   // 18
    {{7, 28}, {14, 26}, {21, 26}, {25, 26}},   // 19
    {{8, 28}, {16, 26}, {20, 30}, {25, 28}},   // 20
    {{8, 28}, {17, 26}, {23, 28}, {25, 30}},   // 21
    {{9, 28}, {17, 28}, {23, 30}, {34, 24}},   // 22
    {{9, 30}, {18, 28}, {25, 30}, {30, 30}},   // 23
    {{10, 30}, {20, 28}, {27, 30}, {32, 30}},  // 24
    {{12, 26}, {21, 28}, {29, 30}, {35, 30}},  // 25
    {{12, 28}, {23, 28}, {34, 28}, {37, 30}},  // 26
    {{12, 30}, {25, 28}, {34, 30}, {40, 30}},  // 27
    {{13, 30}, {26, 28}, {35, 30}, {42, 30}},  // 28
    {{14, 30}, {28, 28}, {38, 30}, {45, 30}},  // 29
    {{15, 30}, {29, 28}, {40, 30}, {48, 30}},  // 30
    {{16, 30}, {31, 28}, {43, 30}, {51, 30}},  // 31
    {{17, 30}, {33, 28}, {45, 30}, {54, 30}},  // 32
    {{18, 30}, {35, 28}, {48, 30}, {57, 30}},  // 33
    {{19, 30}, {37, 28}, {51, 30}, {60, 30}},  // 34
    {{19, 30}, {38, 28}, {53, 30}, {63, 30}},  // 35
    {{20, 30}, {40, 28}, {56, 30}, {66, 30}},  // 36
    {{21, 30}, {43, 28}, {59, 30}, {70, 30}},  // 37
    {{22, 30}, {45, 28}, {62, 30}, {74, 30}},  // 38
    {{24, 30}, {47, 28}, {65, 30}, {77, 30}},  // 39
    {{25, 30}, {49, 28}, {68, 30}, {81, 30}},  // 40
};

// Count-field widths and largest counts per version group (A, B, C) and mode.
constexpr int32_t kCountBits[3][4] = {{8, 10, 9, 8}, {16, 12, 11, 10}, {16, 14, 13, 12}};
// Columns follow the mode numbers: byte, numeric, alphanumeric, kanji. Each limit is the largest
// number that fits the count field of the same cell, such as 1023 in 10 bits. Search and
// WriteStream both cut runs at these limits and must agree.
constexpr int32_t kMaxCount[3][4] = {
    {255, 1023, 511, 255}, {65535, 4095, 2047, 1023}, {65535, 16383, 8191, 4095}};
constexpr int32_t kModeIndicator[4] = {0x4, 0x1, 0x2, 0x8};
// These version ranges must match the boundaries in Group, since the search for the smallest
// version assumes that one set of count widths holds for a whole range.
constexpr int32_t kGroupFirstVersion[3] = {1, 10, 27};
constexpr int32_t kGroupLastVersion[3] = {9, 26, 40};

constexpr int32_t kSearchStart = 0x7FFFFFFF;

// Character classes of CharClass and values of AlphanumericValue as tables,
// for the search and the writer, which visit every byte.
struct CharTables {
    // Class 0 is byte mode only, 1 a digit, 2 another alphanumeric character. A digit therefore
    // passes both the numeric test (class 1) and the alphanumeric one (class at least 1).
    uint8_t charClass[256] = {};
    uint8_t alphanumeric[256] = {};
};

constexpr CharTables MakeCharTables() {
    CharTables t;
    const char* order = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
    // A character's place in the string is its value, so the order is fixed: 'A' is 10 and ':' is
    // 44. Bytes that are not in it keep class 0. The results must agree with CharClass and
    // AlphanumericValue.
    for (int32_t i = 0; order[i] != 0; ++i) {
        const auto b = static_cast<uint8_t>(order[i]);
        t.charClass[b] = i < 10 ? 1 : 2;
        t.alphanumeric[b] = static_cast<uint8_t>(i);
    }
    return t;
}

constexpr CharTables kCharTables = MakeCharTables();

constexpr bool IsKanjiBytes(uint8_t first, uint8_t second) {
    // The bound on 0xEB keeps the packed value of PutSegmentData within 13 bits: 0xEB 0xBF gives
    // 42 * 192 + 127 = 8191, the largest that fits.
    return second >= 0x40 && ((first >= 0x81 && first <= 0x9F) ||
                              (first >= 0xE0 && first <= 0xEA) || (first == 0xEB && second < 0xC0));
}

// Appends bits most significant first, one 0/1 cell per bit; cells past the
// end are counted only.
class CellWriter {
  public:
    explicit CellWriter(std::span<uint8_t> bits) : bits_(bits) {}
    void Put(uint32_t value, int32_t count) {
        for (int32_t k = count - 1; k >= 0; --k) {
            if (static_cast<size_t>(position_) < bits_.size()) {
                bits_[position_] = static_cast<uint8_t>((value >> k) & 1);
            }
            // The position moves on even when the cell does not fit, so a caller learns the full
            // length from position().
            ++position_;
        }
    }
    int32_t position() const { return position_; }

  private:
    std::span<uint8_t> bits_;
    int32_t position_ = 0;
};

// Appends bits most significant first into bytes through a 64-bit
// accumulator; bytes past the end are counted only. Flush writes a last
// partial byte with zero bits after the stream.
class PackedWriter {
  public:
    explicit PackedWriter(std::span<uint8_t> bytes) : bytes_(bytes) {}
    // count is at most 32.
    void Put(uint32_t value, int32_t count) {
        const uint64_t bits = count >= 32 ? value : value & ((uint32_t{1} << count) - 1);
        accumulator_ = (accumulator_ << count) | bits;
        pending_ += count;
        position_ += count;
        // At most 7 bits wait from the call before, so 39 bits are the most the accumulator has to
        // hold. Emitted bits stay above the pending ones and are cut off by the cast to a byte.
        while (pending_ >= 8) {
            pending_ -= 8;
            Emit(static_cast<uint8_t>(accumulator_ >> pending_));
        }
    }
    void Flush() {
        if (pending_ > 0) {
            // Three pending bits move up by five, so that they become the top of the last byte.
            // position() does not count the fill.
            Emit(static_cast<uint8_t>(accumulator_ << (8 - pending_)));
            pending_ = 0;
        }
    }
    int32_t position() const { return position_; }

  private:
    void Emit(uint8_t byte) {
        if (next_ < bytes_.size()) {
            bytes_[next_] = byte;
        }
        ++next_;
    }

    std::span<uint8_t> bytes_;
    uint64_t accumulator_ = 0;
    int32_t pending_ = 0;
    int32_t position_ = 0;
    size_t next_ = 0;
};

// A candidate predecessor: its mode and its cost.
struct Pick {
    int32_t cost;
    int32_t mode;
};

// Of two candidates, a of the lower mode, the one with the smaller cost; a
// on a tie.
inline Pick Cheaper(Pick a, Pick b) {
    return b.cost < a.cost ? b : a;
}

// One search record: cost and run as in ModeCost, and the mode before it.
struct Record {
    int32_t cost;
    int32_t run;
    int32_t previous;
};

constexpr Record kImpossibleRecord{QrEncoder::kImpossibleCost, 0, -1};

// The record of a character taken in mode T: the first strictly smallest
// candidate in mode order, where continuing T's own record (self, while its
// run is below maxRun) costs continueCost, and opening a segment costs
// openCost after other, the first cheapest record of another mode.
template <int32_t T>
inline Record Choose(Pick other, const Record& self, int32_t maxRun, int32_t openCost,
                     int32_t continueCost) {
    const int32_t viaOther = other.cost + openCost;
    const bool continues = self.run < maxRun;
    // A run at maxRun may go on in the same mode, but as a new segment with its own header. In
    // versions 1 to 9 the 256th byte of a byte run costs 4 + 8 + 8 = 20 bits instead of 8, and the
    // run count restarts at 1.
    const int32_t viaSelf = self.cost + (continues ? continueCost : openCost);
    // On equal cost the lower mode number wins, whichever side it is on, so the result does not
    // depend on how the candidates are paired.
    const bool takeSelf = T < other.mode ? viaSelf <= viaOther : viaSelf < viaOther;
    return {takeSelf ? viaSelf : viaOther, takeSelf && continues ? self.run + 1 : 1,
            takeSelf ? T : other.mode};
}

// For each mode, the first cheapest record of the other three modes, by one
// small tournament over the records of a position.
struct Openings {
    Pick forMode[4];
};

inline Openings OpeningModes(const Record& b, const Record& n, const Record& a, const Record& k) {
    const Pick p0{b.cost, kModeByte};
    const Pick p1{n.cost, kModeNumeric};
    const Pick p2{a.cost, kModeAlphanumeric};
    const Pick p3{k.cost, kModeKanji};
    // Two first-round results serve all four modes. Each call passes the lower mode first, as
    // Cheaper needs for its tie rule: for byte mode, numeric meets the winner of alphanumeric and
    // kanji.
    const Pick low = Cheaper(p0, p1);
    const Pick high = Cheaper(p2, p3);
    return {{Cheaper(p1, high), Cheaper(p0, high), Cheaper(low, p3), Cheaper(low, p2)}};
}

}  // namespace

std::string_view QrModeName(int32_t mode) {
    // Indexed by QrMode.
    static constexpr std::string_view kNames[] = {"byte", "numeric", "alphanumeric", "kanji"};
    return mode >= kModeByte && mode <= kModeKanji ? kNames[mode] : std::string_view();
}

char EccLevelLetter(int32_t level) {
    static constexpr char kLetters[] = "LMQH";
    return level >= 1 && level <= 4 ? kLetters[level - 1] : '?';
}

QrEncoder::QrEncoder() {
    // The field must exist before the two table loops below, which read it through Exp and Log.
    // 0x11D is x^8 + x^4 + x^3 + x^2 + 1, the polynomial of QR codes.
    field_.Init(256, 0x11D, 2);
    for (int32_t v = 1; v <= kMaxVersion; ++v) {
        // 255 is wider than the symbols that use it, so versions 2 to 6 get a single centre from
        // the loop in DrawFunctionPatterns.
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
            // Version 7 gives 16: with a size of 45 the centres are 38 and 22, and coordinate 6 is
            // added separately.
            step = 2 * v + 2;
        }
        alignmentStep_[v - 1] = static_cast<uint8_t>(step);
        for (int32_t l = 0; l < 4; ++l) {
            eccBlockCount_[v - 1][l] = kEccShapes[v - 1][l].blocks;
            eccCodewordsPerBlock_[v - 1][l] = kEccShapes[v - 1][l].perBlock;
        }
    }
    for (int32_t i = 0; i < 18; ++i) {
        bitWeights_[i] = 1 << i;
    }
    // Exp repeats with period 255, so the sum of two logs can index this table without a
    // reduction, as long as it stays below kZeroLog.
    for (int32_t k = 0; k < kZeroLog; ++k) {
        byteAntilog_[k] = static_cast<uint8_t>(field_.Exp(k));
    }
    for (int32_t a = 1; a < 256; ++a) {
        byteLog_[a] = static_cast<uint8_t>(field_.Log(a));
    }
    // Full capacity: the finished matrix trades places with the work matrix.
    constexpr size_t kStride = kMaxSymbolSize + 3;
    symbolMatrix_.reserve(kStride * kStride);
    symbolMatrix_.assign(1, 0);
    segments_.reserve(kMaxSegments);
}

// Built like a new encoder (buffers at full capacity), then given other's
// tables and last symbol.
QrEncoder::QrEncoder(const QrEncoder& other) : QrEncoder() {
    *this = other;
}

QrWorkspace::QrWorkspace() {
    constexpr size_t kStride = QrEncoder::kMaxSymbolSize + 3;
    constexpr size_t kCells = QrEncoder::kBitBufferCells;
    // Reserved, not filled: a short text touches only the pages it uses.
    searchLinks_.reserve(static_cast<size_t>(QrEncoder::kMaxInputBytes) * 4);
    modes_.reserve(QrEncoder::kMaxInputBytes);
    // Given its full size, not just reserved: PackedWriter takes the size as its limit, and bytes
    // past it would be dropped.
    packedStream_.resize(kCells / 8);
    codewords_.reserve(kCells / 8);
    functionMatrix_.reserve(kStride * kStride);
    layoutFunctions_.reserve(kStride * kStride);
    layoutTemplate_.reserve(kStride * kStride);
    placementOrder_.reserve(kCells);
    placementCells_.reserve(kCells);
    placementEmpty_.reserve(kCells);
    dataMatrix_.reserve(static_cast<size_t>(QrEncoder::kMaxSymbolSize) * QrEncoder::kMaxSymbolSize);
    segmentScratch_.reserve(QrEncoder::kMaxSegments);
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
    // Counts the modules left for codewords after the function patterns. Version 7 has size 45 and
    // 3 coordinates: 45 * 43 - 191 = 1744, less 140 for the alignment patterns and 36 for the two
    // 18-bit version words, gives 1568 modules, or 196 codewords.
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
    // Three corners of the grid are taken by finder patterns, so version 7 has 3 * 3 - 3 = 6.
    return n < 2 ? 0 : n * n - 3;
}

int32_t QrEncoder::DataCapacityBits(int32_t version, int32_t level) const {
    if (version < 1 || version > kMaxVersion || level < 1 || level > 4) {
        return 0;
    }
    const int32_t blocks = eccBlockCount_[version - 1][level - 1];
    const int32_t ecc = eccCodewordsPerBlock_[version - 1][level - 1];
    // Version 1 at level M has 26 codewords, 10 of them check codewords, so 8 * 16 = 128 bits
    // remain. The result is a whole number of codewords, which PadDataCodewords depends on.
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

// Dynamic programming over the bytes: for each position and mode it keeps the cheapest cost of
// encoding everything up to there with the last character in that mode. The bytes must not be
// empty, since the first one is read at once. The links left in searchLinks_ are what LabelModes
// walks, so another search before WriteStream would replace them. The returned cost leaves out the
// terminator.
QrEncoder::SearchResult QrEncoder::Search(std::span<const uint8_t> bytes, int32_t group) {
    const size_t n = bytes.size();
    if (searchLinks_.size() < n * 4) {
        searchLinks_.resize(n * 4);
    }
    const int32_t* countBits = kCountBits[group];
    const int32_t* maxCount = kMaxCount[group];
    // An opening cost is the mode indicator, the count field and the first character. In versions
    // 1 to 9 that is 4 + 8 + 8 = 20 for byte, 18 for numeric, 19 for alphanumeric and 25 for
    // kanji.
    const int32_t byteOpen = 4 + countBits[kModeByte] + 8;
    const int32_t numericOpen = 4 + countBits[kModeNumeric] + 4;
    const int32_t alphaOpen = 4 + countBits[kModeAlphanumeric] + 6;
    const int32_t kanjiOpen = 4 + countBits[kModeKanji] + 13;
    SearchLink* links = searchLinks_.data();
    auto store = [](SearchLink& link, const Record& r) {
        link = {static_cast<int8_t>(r.previous), static_cast<uint16_t>(r.run)};
    };

    // Only the records of the last two positions are needed going forward
    // (a kanji character reaches back two bytes); the walk back needs only
    // each record's link. The numeric run's position within its group of
    // three is kept beside it.
    Record byteMode{byteOpen, 1, -1};
    Record numeric = kImpossibleRecord;
    Record alpha = kImpossibleRecord;
    Record kanji = kImpossibleRecord;
    // The first byte can only open a segment, so each mode that accepts it starts with run 1 and
    // no predecessor. Kanji stays impossible here, as it needs two bytes.
    const int32_t firstClass = kCharTables.charClass[bytes[0]];
    if (firstClass == 1) {
        numeric = {numericOpen, 1, -1};
    }
    if (firstClass >= 1) {
        alpha = {alphaOpen, 1, -1};
    }
    int32_t numericPhase = 1;
    Record byteTwoBack = kImpossibleRecord;
    Record numericTwoBack = kImpossibleRecord;
    Record alphaTwoBack = kImpossibleRecord;
    Record kanjiTwoBack = kImpossibleRecord;
    store(links[kModeByte], byteMode);
    store(links[kModeNumeric], numeric);
    store(links[kModeAlphanumeric], alpha);
    store(links[kModeKanji], kanji);

    for (size_t i = 1; i < n; ++i) {
        const int32_t cls = kCharTables.charClass[bytes[i]];
        const Openings openings = OpeningModes(byteMode, numeric, alpha, kanji);
        const Record nextByte = Choose<kModeByte>(openings.forMode[kModeByte], byteMode,
                                                  maxCount[kModeByte], byteOpen, 8);
        Record nextNumeric = kImpossibleRecord;
        if (cls == 1) {
            // numericPhase is the run length modulo 3. Three digits take 10 bits, charged as 4, 3
            // and 3, so "1234" costs 4 + 3 + 3 + 4 = 14 plus the header.
            nextNumeric = Choose<kModeNumeric>(openings.forMode[kModeNumeric], numeric,
                                               maxCount[kModeNumeric], numericOpen,
                                               numericPhase == 0 ? 4 : 3);
            // When a byte that is no digit breaks the run, the phase goes stale, but the next
            // digit then opens a segment, has run 1 and sets the phase back to 1.
            numericPhase = nextNumeric.run == 1 ? 1 : (numericPhase == 2 ? 0 : numericPhase + 1);
        }
        Record nextAlpha = kImpossibleRecord;
        if (cls >= 1) {
            // A pair takes 11 bits, charged as 6 and 5; an even run means the next character
            // starts a new pair.
            nextAlpha = Choose<kModeAlphanumeric>(openings.forMode[kModeAlphanumeric], alpha,
                                                  maxCount[kModeAlphanumeric], alphaOpen,
                                                  (alpha.run & 1) == 0 ? 6 : 5);
        }
        // A kanji character covers this byte and the one before; its
        // predecessor is the record two bytes back.
        Record nextKanji = kImpossibleRecord;
        if (kanjiMode_ && IsKanjiBytes(bytes[i - 1], bytes[i])) {
            if (i == 1) {
                nextKanji = {kanjiOpen, 1, -1};
            } else {
                const Openings back =
                    OpeningModes(byteTwoBack, numericTwoBack, alphaTwoBack, kanjiTwoBack);
                nextKanji = Choose<kModeKanji>(back.forMode[kModeKanji], kanjiTwoBack,
                                               maxCount[kModeKanji], kanjiOpen, 13);
            }
        }
        SearchLink* link = links + i * 4;
        store(link[kModeByte], nextByte);
        store(link[kModeNumeric], nextNumeric);
        store(link[kModeAlphanumeric], nextAlpha);
        store(link[kModeKanji], nextKanji);
        // The older records are saved before the current ones are overwritten; the reverse order
        // would make kanji reach back one byte instead of two.
        byteTwoBack = byteMode;
        numericTwoBack = numeric;
        alphaTwoBack = alpha;
        kanjiTwoBack = kanji;
        byteMode = nextByte;
        numeric = nextNumeric;
        alpha = nextAlpha;
        kanji = nextKanji;
    }

    const Record last[4] = {byteMode, numeric, alpha, kanji};
    SearchResult result{0, last[0].cost};
    for (int32_t m = 1; m < 4; ++m) {
        if (last[m].cost < result.cost) {
            result = {m, last[m].cost};
        }
    }
    return result;
}

namespace {

// The data bits of one segment of `length` bytes in `mode`: bytes as they
// are, digits in threes, alphanumeric characters in pairs, kanji pairs as
// 13-bit values.
template <typename Writer>
void PutSegmentData(Writer& writer, int32_t mode, const uint8_t* data, int32_t length) {
    const uint8_t* alphanumeric = kCharTables.alphanumeric;
    switch (mode) {
        case kModeByte: {
            int32_t i = 0;
            for (; i + 4 <= length; i += 4) {
                writer.Put(static_cast<uint32_t>(data[i]) << 24 |
                               static_cast<uint32_t>(data[i + 1]) << 16 |
                               static_cast<uint32_t>(data[i + 2]) << 8 | data[i + 3],
                           32);
            }
            for (; i < length; ++i) {
                writer.Put(data[i], 8);
            }
            break;
        }
        case kModeNumeric: {
            int32_t i = 0;
            for (; i + 3 <= length; i += 3) {
                // The low four bits of an ASCII digit are its value, so "123" is written as 123 in
                // 10 bits. A rest of two digits takes 7 bits and a single one 4, as the search
                // charged them.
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
                // "AB" becomes 10 * 45 + 11 = 461. The largest pair, 44 * 45 + 44 = 2024, still
                // fits 11 bits.
                writer.Put(alphanumeric[data[i]] * 45 + alphanumeric[data[i + 1]], 11);
            }
            if (i < length) {
                writer.Put(alphanumeric[data[i]], 6);
            }
            break;
        }
        case kModeKanji:
            for (int32_t i = 0; i + 1 < length; i += 2) {
                const int32_t c = data[i];
                const int32_t d = data[i + 1];
                // The two lead ranges close up into one: 0x9F gives 30 and 0xE0 gives 31. The pair
                // 0x93 0x5F becomes 18 * 192 + 31 = 3487.
                const int32_t lead = c <= 0x9F ? c - 0x81 : c - 0xC1;
                writer.Put(static_cast<uint32_t>(lead * 0xC0 + (d - 0x40)), 13);
            }
            break;
        default:
            break;
    }
}

}  // namespace

// Fills modes_[0] to modes_[n - 1] from the links of the last Search, which must have been over
// the same n bytes. modes_ must already hold n entries.
void QrEncoder::LabelModes(int32_t n, int32_t finalMode) {
    // Walk back through the chosen predecessors to label every byte, a run
    // of one mode at a time: a record's run says how many characters of its
    // mode lead up to it, and the first of them links to the mode before.
    int32_t position = n - 1;
    int32_t mode = finalMode;
    while (position >= 0) {
        if (mode < 0) {
            // Cannot happen with a complete table; byte mode keeps it sound.
            mode = kModeByte;
        }
        const int32_t width = mode == kModeKanji ? 2 : 1;
        const int32_t run = searchLinks_[static_cast<size_t>(position) * 4 + mode].run;
        // The clamp keeps each step between one byte and what is left, so the walk moves back each
        // time and ends.
        const int32_t length = std::clamp(run * width, 1, position + 1);
        const int32_t first = position - length + 1;
        if (mode == kModeKanji && length < 2) {
            // A kanji record needs the byte before; byte mode keeps it sound.
            modes_[position] = kModeByte;
        } else {
            std::memset(modes_.data() + first, mode, static_cast<size_t>(length));
        }
        // A kanji record is stored at the second byte of its character. For two kanji ending at
        // position 5, length is 4 and first is 2, so the first record is at 3 and links to the
        // mode of byte 1.
        const int32_t firstRecord = mode == kModeKanji ? std::min(first + 1, position) : first;
        mode = searchLinks_[static_cast<size_t>(firstRecord) * 4 + mode].previousMode;
        position = first - 1;
    }
}

// Writes each segment as indicator, count and data, then the 4-bit terminator, and returns the
// number of bits including that terminator. The result also counts bits that did not fit the
// writer, so callers compare it with the capacity themselves. segments may be nullptr when the
// caller has no use for the list.
template <typename Writer>
int32_t QrEncoder::WriteStream(Writer& writer, std::span<const uint8_t> bytes, int32_t group,
                               int32_t finalMode, std::vector<QrSegment>* segments) {
    if (segments != nullptr) {
        segments->clear();
    }
    const int32_t n = static_cast<int32_t>(bytes.size());
    if (n < 1) {
        writer.Put(0, 4);
        return writer.position();
    }
    if (modes_.size() < static_cast<size_t>(n)) {
        modes_.resize(n);
    }
    LabelModes(n, finalMode);

    const int32_t* countBits = kCountBits[group];
    const int32_t* maxCount = kMaxCount[group];
    int32_t start = 0;
    while (start < n) {
        const int32_t segmentMode = modes_[start];
        // The limit counts bytes, so kanji gets twice its character limit. Cutting at the limit
        // repeats the split that Search paid for: 300 bytes in byte mode in versions 1 to 9 become
        // segments of 255 and 45.
        const int32_t limit =
            segmentMode == kModeKanji ? 2 * maxCount[kModeKanji] : maxCount[segmentMode];
        int32_t end = start + 1;
        while (end < n && end - start < limit && modes_[end] == segmentMode) {
            ++end;
        }
        const int32_t length = end - start;
        const int32_t count = segmentMode == kModeKanji ? length / 2 : length;
        writer.Put(kModeIndicator[segmentMode], 4);
        writer.Put(static_cast<uint32_t>(count), countBits[segmentMode]);
        PutSegmentData(writer, segmentMode, bytes.data() + start, length);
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
    CellWriter writer(bits);
    if (bytes.empty()) {
        writer.Put(0, 4);
        return 4;
    }
    const int32_t group = Group(version);
    const SearchResult found = Search(bytes, group);
    // Measuring needs no writing, as the search cost plus the terminator equals what WriteStream
    // would return.
    if (measureOnly) {
        return found.cost + 4;
    }
    return WriteStream(writer, bytes, group, found.finalMode, nullptr);
}

// Marks function modules with 1 for dark and 2 for light and leaves data modules untouched, so the
// matrix must come in zeroed: PlacementOrder takes a 0 as free, and the lowest bit gives the
// colour. A matrix that is too small is left as it is. Rows are size + 3 cells apart.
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
    // Only reserves the format cells; WriteFormatWord fills them in once level and mask are known.
    for (int32_t i = 0; i <= 7; ++i) {
        set(8, i, 2);
        set(i, 8, 2);
        set(8, size - 1 - i, 2);
        set(size - 1 - i, 8, 2);
    }
    set(8, 8, 2);
    set(size - 8, 8, 1);
    // Reserves the two version areas. The loop also reaches row and column 6, which the timing
    // pattern drawn next takes back, so the order of these two steps matters.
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
        // Walks down from size - 7 and stops before coordinate 6, whose row and column are handled
        // with the centres below.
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
            // The centre size - 7 paired with 6 would fall on a finder pattern. For version 7 the
            // centres 38 and 22 give four patterns, and 22 with 6 adds two, six in all.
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
            // The cells must be 0 or 1. Function modules would be inverted too, so a caller has to
            // keep them apart, as PrepareLayout does by masking a layer of its own.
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
            InvertWhere(m, size,
                        [](int32_t r, int32_t c) { return (r * c) % 2 + (r * c) % 3 == 0; });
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
    // Appends bitCount zero bits and keeps the remainder of the polynomial division over GF(2).
    // topBit is the generator's leading bit; value must start below it, since the reduction
    // happens when a shift brings a bit to that place.
    for (int32_t i = 0; i < bitCount; ++i) {
        value = static_cast<int32_t>(static_cast<uint32_t>(value) << 1);
        if (value & topBit) {
            value = (value ^ generator) & (topBit - 1);
        }
    }
    return value;
}

int32_t QrEncoder::FormatBits(int32_t level, int32_t mask) const {
    // Maps levels 1 to 4 (L, M, Q, H) to 1, 0, 3, 2, the codes the format word uses.
    const int32_t f = (level - 1) ^ 1;
    const int32_t d = 8 * (f & 3) + (mask & 7);
    // Ten check bits follow the five data bits, and the fixed XOR keeps the word from being all
    // zero: level M with mask 0 gives 0x5412.
    return (1024 * d + BchRemainder(d, 0x537, 0x400, 10)) ^ 0x5412;
}

int32_t QrEncoder::VersionBits(int32_t version) const {
    // Six version bits are followed by twelve check bits; version 7 gives 0x7C94.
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
    // The same coder as Encode's: the data go where the bit stream would
    // leave them, and the interleaved codewords come back out.
    std::copy(data.begin(), data.end(), packedStream_.begin());
    codewords_.resize(static_cast<size_t>(total));
    InterleaveBytes(version, level);
    std::copy(codewords_.begin(), codewords_.end(), out.begin());
    return true;
}

// Lists the free cells in the order the bits fill them, as row * size + column, which fits 16 bits
// for the largest symbol (177 * 177 = 31329). The list stops at count, so leftover modules are not
// in it.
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
    // Each pass covers one pair upwards and one downwards. For size 21 the pairs are 20/19 up and
    // 18/17 down, later 8/7 up and 5/4 down, then 3/2 and 1/0; the shift by one column begins left
    // of column 6.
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

// Reads the data codewords from packedStream_ block after block and writes them interleaved to
// codewords_, followed by the check codewords; codewords_ must already have the full size.
void QrEncoder::InterleaveBytes(int32_t version, int32_t level) {
    const int32_t blocks = eccBlockCount_[version - 1][level - 1];
    const int32_t ecc = eccCodewordsPerBlock_[version - 1][level - 1];
    const int32_t total = TotalCodewords(version);
    const int32_t dataCount = total - blocks * ecc;
    // Blocks differ in length by one at most, with the short ones first. Version 5 at level H
    // spreads 46 codewords over 4 blocks: longLength is 12 and the first two blocks hold 11.
    const int32_t longLength = (dataCount + blocks - 1) / blocks;
    const int32_t shortBlocks = dataCount % blocks > 0 ? blocks - dataCount % blocks : 0;

    // The generator polynomial prod (x - 2^j), j = 0..ecc-1, built as the
    // general coder builds it, kept as logs from the highest coefficient
    // below the leading 1 down to x^0.
    if (generatorLength_ != ecc) {
        std::array<int32_t, 32> coefficients{};
        int32_t e = 1;
        coefficients[0] = e;
        coefficients[1] = 1;
        for (int32_t i = 2; i <= ecc; ++i) {
            e = field_.Multiply(e, 2);
            coefficients[i] = 1;
            // Multiplies by one more factor in place. Going down from the top, coefficients[j - 1]
            // is still the old value. For two factors, x + 1 times x + 2 gives x^2 + 3x + 2.
            for (int32_t j = i - 1; j >= 1; --j) {
                coefficients[j] = coefficients[j - 1] ^ field_.Multiply(coefficients[j], e);
            }
            coefficients[0] = field_.Multiply(coefficients[0], e);
        }
        for (int32_t i = 0; i < ecc; ++i) {
            const int32_t c = coefficients[ecc - 1 - i];
            generatorLogs_[i] = static_cast<int16_t>(c == 0 ? kZeroLog : byteLog_[c]);
        }
        generatorLength_ = ecc;
    }

    const uint8_t* data = packedStream_.data();
    const uint8_t* antilog = byteAntilog_.data();
    const int16_t* generator = generatorLogs_.data();
    // Below this many data codewords the table costs more than it saves.
    constexpr int32_t kRowsWorthwhile = 256;
    // The table depends on the check length alone, so once built it also serves smaller symbols
    // with the same length, even below the threshold.
    if (rowsLength_ != ecc && dataCount >= kRowsWorthwhile) {
        generatorRows_[0] = {};
        for (int32_t f = 1; f < 256; ++f) {
            std::array<uint64_t, 4>& row = generatorRows_[f];
            row = {};
            for (int32_t i = 0; i < ecc; ++i) {
                const uint64_t product = antilog[byteLog_[f] + generator[i]];
                // The first coefficient sits in the highest byte of word 0, and i = 9 goes to word
                // 1 shifted by 48. Bytes past ecc stay zero.
                row[i / 8] |= product << (56 - 8 * (i % 8));
            }
        }
        rowsLength_ = ecc;
    }
    const bool useRows = rowsLength_ == ecc;

    uint8_t* out = codewords_.data();
    int32_t offset = 0;
    for (int32_t k = 0; k < blocks; ++k) {
        const int32_t length = k < shortBlocks ? longLength - 1 : longLength;
        auto dataPosition = [&](int32_t j) {
            // Codeword j of each block comes before codeword j + 1 of any. Only long blocks have a
            // last one, and these close up: in version 5 at level H, the last ones of blocks 2 and
            // 3 go to 44 and 45.
            return j <= longLength - 2 ? j * blocks + k
                                       : (longLength - 1) * blocks + (k - shortBlocks);
        };
        // Remainder of the block's data times x^ecc by the generator, highest
        // coefficient first, one data codeword at a time.
        uint8_t remainder[32] = {};
        if (useRows) {
            uint64_t w0 = 0, w1 = 0, w2 = 0, w3 = 0;
            for (int32_t j = 0; j < length; ++j) {
                const uint8_t value = data[offset + j];
                out[dataPosition(j)] = value;
                // One step of the long division: the top remainder byte XOR the data byte chooses
                // a multiple of the generator, and the four words shift left by one byte as one
                // number before it is added. Row 0 is all zero, so a zero factor just shifts.
                const std::array<uint64_t, 4>& row = generatorRows_[value ^ (w0 >> 56)];
                w0 = ((w0 << 8) | (w1 >> 56)) ^ row[0];
                w1 = ((w1 << 8) | (w2 >> 56)) ^ row[1];
                w2 = ((w2 << 8) | (w3 >> 56)) ^ row[2];
                w3 = (w3 << 8) ^ row[3];
            }
            const uint64_t words[4] = {w0, w1, w2, w3};
            for (int32_t i = 0; i < ecc; ++i) {
                remainder[i] = static_cast<uint8_t>(words[i / 8] >> (56 - 8 * (i % 8)));
            }
        } else {
            for (int32_t j = 0; j < length; ++j) {
                const uint8_t value = data[offset + j];
                out[dataPosition(j)] = value;
                const uint8_t factor = value ^ remainder[0];
                if (factor == 0) {
                    std::memmove(remainder, remainder + 1, static_cast<size_t>(ecc - 1));
                    remainder[ecc - 1] = 0;
                    continue;
                }
                const int32_t factorLog = byteLog_[factor];
                for (int32_t i = 0; i < ecc - 1; ++i) {
                    // Reads the entry after the one it writes, so the ascending loop shifts and
                    // adds in place.
                    remainder[i] = remainder[i + 1] ^ antilog[factorLog + generator[i]];
                }
                remainder[ecc - 1] = antilog[factorLog + generator[ecc - 1]];
            }
        }
        for (int32_t i = 0; i < ecc; ++i) {
            out[dataCount + i * blocks + k] = remainder[i];
        }
        offset += length;
    }
}

void QrEncoder::PrepareLayout(int32_t version, int32_t mask) {
    // The cached layout is reused for the same version and the same requested mask; another mask
    // rebuilds the template but keeps the function patterns and the placement order.
    if (layoutVersion_ == version && layoutMask_ == mask) {
        return;
    }
    const int32_t size = SymbolSize(version);
    const int32_t stride = size + 3;
    if (layoutVersion_ != version) {
        layoutFunctions_.assign(static_cast<size_t>(stride) * stride, 0);
        DrawFunctionPatterns(layoutFunctions_, version);
        PlacementOrder(layoutFunctions_, version, 8 * TotalCodewords(version), placementOrder_);
        placementCells_.resize(placementOrder_.size());
        for (size_t i = 0; i < placementOrder_.size(); ++i) {
            // Converts from rows of size cells to rows of stride cells, the layout of the final
            // matrix. With a stride of 180 the largest index still fits 16 bits.
            placementCells_[i] = static_cast<uint16_t>(placementOrder_[i] / size * stride +
                                                       placementOrder_[i] % size);
        }
    }
    // The masked empty data layer merged with the function layer: placing a
    // dark data bit then inverts one cell of this template.
    dataMatrix_.assign(static_cast<size_t>(size) * size, 0);
    layoutMaskUsed_ = ApplyMask(dataMatrix_, size, mask);
    layoutTemplate_.assign(static_cast<size_t>(stride) * stride, 0);
    for (int32_t r = 0; r < size; ++r) {
        const uint8_t* functionRow = layoutFunctions_.data() + static_cast<size_t>(r) * stride;
        const uint8_t* dataRow = dataMatrix_.data() + static_cast<size_t>(r) * size;
        uint8_t* row = layoutTemplate_.data() + static_cast<size_t>(r) * stride;
        for (int32_t c = 0; c < size; ++c) {
            row[c] = functionRow[c] == 0 ? dataRow[c] : (functionRow[c] & 1);
        }
    }
    // Overwrites the cells reserved as light. Bit 0 goes to row 0, column size - 11, and the
    // second copy mirrors rows and columns.
    if (version >= 7) {
        const int32_t word = VersionBits(version);
        for (int32_t k = 0; k < 18; ++k) {
            const auto bit = static_cast<uint8_t>((word >> k) & 1);
            layoutTemplate_[static_cast<size_t>(k / 3) * stride + size - 11 + k % 3] = bit;
            layoutTemplate_[static_cast<size_t>(size - 11 + k % 3) * stride + k / 3] = bit;
        }
    }
    placementEmpty_.resize(placementCells_.size());
    for (size_t i = 0; i < placementCells_.size(); ++i) {
        placementEmpty_[i] = layoutTemplate_[placementCells_[i]];
    }
    layoutVersion_ = version;
    layoutMask_ = mask;
}

int32_t QrEncoder::WritePackedStream(std::span<const uint8_t> bytes, int32_t group,
                                     int32_t finalMode) {
    PackedWriter writer(packedStream_);
    // Segments go to the scratch list, so the list of the finished symbol survives a text that
    // does not fit. The count does not include the fill bits of Flush.
    const int32_t written = WriteStream(writer, bytes, group, finalMode, &segmentScratch_);
    writer.Flush();
    return written;
}

std::optional<int32_t> QrEncoder::StreamAtVersion(std::span<const uint8_t> bytes, int32_t version,
                                                  int32_t level, int32_t& written) {
    const int32_t group = Group(version);
    const int32_t finalMode = bytes.empty() ? 0 : Search(bytes, group).finalMode;
    written = WritePackedStream(bytes, group, finalMode);
    // The 4 terminator bits may be cut off, so they do not count: 126 data bits fit the 128 of
    // version 1 at level M with only 2 bits of terminator.
    if (written - 4 > DataCapacityBits(version, level)) {
        return std::nullopt;
    }
    return version;
}

int64_t QrEncoder::LowerBoundBits(std::span<const uint8_t> bytes) const {
    // Every byte costs at least the bits of the densest mode open to it:
    // 10/3 for a digit, 11/2 for another alphanumeric character, 13/2 for a
    // byte that can belong to a kanji pair, 8 otherwise (counted in sixths).
    int64_t sixths = 0;
    const size_t n = bytes.size();
    for (size_t i = 0; i < n; ++i) {
        static constexpr int32_t kSixths[3] = {48, 20, 33};
        int32_t cost = kSixths[kCharTables.charClass[bytes[i]]];
        if (cost == 48 && kanjiMode_ &&
            ((i >= 1 && IsKanjiBytes(bytes[i - 1], bytes[i])) ||
             (i + 1 < n && IsKanjiBytes(bytes[i], bytes[i + 1])))) {
            cost = 39;
        }
        sixths += cost;
    }
    return (sixths + 5) / 6;
}

std::optional<int32_t> QrEncoder::StreamAtSmallestVersion(std::span<const uint8_t> bytes,
                                                          int32_t level, int32_t& written) {
    // The count widths are fixed within a group, so one measurement per group
    // decides all of its versions. A group whose largest version holds less
    // than the lower bound cannot fit and is skipped without measuring; the
    // choice stays the same.
    const int64_t lowerBound = LowerBoundBits(bytes);
    for (int32_t group = 0; group < 3; ++group) {
        if (lowerBound > DataCapacityBits(kGroupLastVersion[group], level)) {
            continue;
        }
        SearchResult found;
        int32_t measured = 4;
        if (!bytes.empty()) {
            found = Search(bytes, group);
            measured = found.cost + 4;
        }
        for (int32_t v = kGroupFirstVersion[group]; v <= kGroupLastVersion[group]; ++v) {
            // Versions are tried in ascending order, so the first that fits is the smallest. If
            // none in this group does, the next group needs a new search, because its count fields
            // are wider.
            if (measured - 4 <= DataCapacityBits(v, level)) {
                // The search still holds this group's result.
                written = WritePackedStream(bytes, group, found.finalMode);
                return v;
            }
        }
    }
    return std::nullopt;
}

void QrEncoder::PadDataCodewords(int32_t version, int32_t level, int32_t written) {
    // The stream already ends in the terminator as far as it fits and zero
    // bits to a codeword boundary; the alternating pad codewords follow. The
    // capacity is whole codewords, so a cut terminator needs no pad.
    const int32_t capacityBytes = DataCapacityBits(version, level) / 8;
    // The clamp covers a terminator that runs past the capacity. "hello" in byte mode takes 4 + 8
    // + 40 + 4 = 56 bits, so in version 1 at level M its 7 bytes are followed by 9 pad codewords.
    const int32_t streamBytes = std::min((written + 7) / 8, capacityBytes);
    for (int32_t i = streamBytes; i < capacityBytes; ++i) {
        packedStream_[i] = (i - streamBytes) % 2 == 0 ? 0xEC : 0x11;
    }
}

int32_t QrEncoder::PlaceMaskedCodewords(int32_t version, int32_t requestedMask) {
    // The finished symbol with all data bits 0 depends on the version and
    // the mask only; each data cell then takes its empty value XOR its bit.
    PrepareLayout(version, requestedMask >= 0 && requestedMask <= 7 ? requestedMask : 0);
    functionMatrix_.assign(layoutTemplate_.begin(), layoutTemplate_.end());
    uint8_t* matrix = functionMatrix_.data();
    const uint16_t* cells = placementCells_.data();
    const uint8_t* empty = placementEmpty_.data();
    const int32_t placed = static_cast<int32_t>(placementCells_.size()) / 8;
    for (int32_t i = 0; i < placed; ++i) {
        const uint32_t value = codewords_[i];
        for (int32_t bit = 0; bit < 8; ++bit) {
            const int32_t k = 8 * i + bit;
            matrix[cells[k]] = empty[k] ^ static_cast<uint8_t>((value >> (7 - bit)) & 1);
        }
    }
    return layoutMaskUsed_;
}

void QrEncoder::WriteFormatWord(int32_t size, int32_t level, int32_t mask) {
    const int32_t stride = size + 3;
    auto set = [&](int32_t row, int32_t column, int32_t value) {
        functionMatrix_[static_cast<size_t>(row) * stride + column] =
            static_cast<uint8_t>(value & 1);
    };
    // The set helper keeps the lowest bit alone, so each call just shifts the wanted bit down. The
    // first copy steps over row and column 6, where the timing pattern lies.
    const int32_t format = FormatBits(level, mask);
    // The first copy around the top-left finder.
    for (int32_t i = 0; i <= 5; ++i) {
        set(8, i, format >> (14 - i));
        set(5 - i, 8, format >> (5 - i));
    }
    set(8, 7, format >> 8);
    set(8, 8, format >> 7);
    set(7, 8, format >> 6);
    // The second split between the bottom-left (bits 14..8) and the
    // top-right finder (bits 7..0).
    for (int32_t i = 0; i <= 6; ++i) {
        set(size - 1 - i, 8, format >> (14 - i));
    }
    // The column copy above ends at row size - 7, one short of the fixed dark module at row size -
    // 8.
    for (int32_t i = 0; i <= 7; ++i) {
        set(8, size - 8 + i, format >> (7 - i));
    }
}

bool QrEncoder::BuildSymbol(std::span<const uint8_t> bytes, std::optional<int16_t> version,
                            std::optional<int16_t> level, std::optional<int16_t> mask,
                            std::optional<uint32_t> darkColour, std::optional<uint32_t> lightColour,
                            std::optional<int32_t> leftMargin, std::optional<int32_t> topMargin,
                            std::optional<int32_t> rightMargin,
                            std::optional<int32_t> bottomMargin) {
    const int32_t wanted = version.value_or(0);
    // A negative version is refused, while 0, none or one above kMaxVersion asks for the smallest
    // that fits.
    if (wanted < 0 || bytes.size() > static_cast<size_t>(kMaxInputBytes)) {
        return false;
    }
    int32_t ecc = level.value_or(kEccLevelM);
    if (ecc < kEccLevelL || ecc > kEccLevelH) {
        ecc = kEccLevelM;
    }

    // Version choice and the data stream, packed 8 bits per byte straight
    // into the data codewords.
    int32_t written = 0;
    const std::optional<int32_t> fitting = wanted >= 1 && wanted <= kMaxVersion
                                               ? StreamAtVersion(bytes, wanted, ecc, written)
                                               : StreamAtSmallestVersion(bytes, ecc, written);
    if (!fitting) {
        return false;
    }
    const int32_t chosen = *fitting;
    const int32_t size = SymbolSize(chosen);
    // Margins are widened to 64 bits so that the sums cannot overflow. Negative ones cut into the
    // symbol, and at least one row and one column must remain.
    const int64_t left = leftMargin.value_or(0);
    const int64_t top = topMargin.value_or(0);
    const int64_t right = rightMargin.value_or(0);
    const int64_t bottom = bottomMargin.value_or(0);
    if (size + left + right <= 0 || size + top + bottom <= 0) {
        return false;
    }
    PadDataCodewords(chosen, ecc, written);

    // Error correction and interleaving, then placement and masking over the
    // layout, whose function patterns already carry the version word.
    codewords_.resize(TotalCodewords(chosen));
    InterleaveBytes(chosen, ecc);
    const int32_t maskUsed = PlaceMaskedCodewords(chosen, mask.value_or(-1));
    WriteFormatWord(size, ecc, maskUsed);

    // Nothing after this point returns false, so the matrix, segments, margins and other figures
    // change together. The old buffers become scratch space for the next build.
    std::swap(symbolMatrix_, functionMatrix_);
    std::swap(segments_, segmentScratch_);
    margins_ = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                static_cast<int32_t>(bottom)};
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
        r -= margins_.top;
        c -= margins_.left;
    }
    // Rows and columns count from 1, so with a top margin of 4 the first module row is 5.
    // Positions in the margin or beyond the stride read as 0, and 64-bit arithmetic keeps a large
    // negative margin from overflowing.
    if (r < 1 || c < 1 || r > stride || c > stride) {
        return 0;
    }
    return symbolMatrix_[static_cast<size_t>((r - 1) * stride + (c - 1))];
}

}  // namespace clickvane
