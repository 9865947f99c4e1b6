// qr/encode: turns bytes into a finished QR Code symbol (model 2, versions
// 1..40, levels L/M/Q/H). It picks the shortest mix of numeric, alphanumeric,
// byte and kanji segments, chooses the version, adds Reed-Solomon blocks,
// places and masks the modules and writes format and version information.
// The mask is the caller's number (no penalty search). No I/O: no files, no
// pictures, no text conversion; the caller hands over the bytes. The symbol
// record keeps, beside the modules, the colours and margins the caller asked
// for, so that whoever draws it (qr/present) has them; this folder draws
// nothing. It makes no Micro QR symbols (the size helpers below also answer
// for the Micro QR sizes -1..-4, which nothing here builds), and no ECI,
// structured append or FNC1.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "qr/encode/galois_field.h"

namespace clickvane {

// Error-correction levels as the encoder numbers them (they index the level
// columns of the block tables, 1-based).
enum EccLevel : int16_t { kEccLevelL = 1, kEccLevelM = 2, kEccLevelQ = 3, kEccLevelH = 4 };

// Segment modes, in the order the segmentation search breaks ties.
enum QrMode : int32_t { kModeByte = 0, kModeNumeric = 1, kModeAlphanumeric = 2, kModeKanji = 3 };

// "byte", "numeric", "alphanumeric", "kanji"; empty for anything else.
std::string_view QrModeName(int32_t mode);
// 'L', 'M', 'Q', 'H'; '?' for anything else.
char EccLevelLetter(int32_t level);

// One segment of the last written stream: count is in characters (bytes for
// byte mode, digits, alphanumeric characters, two-byte kanji characters).
struct QrSegment {
    int32_t mode = kModeByte;
    int32_t count = 0;
};

// One search record of the segmentation: best encoding of the data up to a
// byte position when that byte is taken in one mode.
struct ModeCost {
    int32_t previousMode = -1;
    int32_t cost = 0;
    int32_t run = 0;
};

// The encoder's scratch space: work buffers sized once, so that a symbol
// needs no allocation, and the layout built last. None of it belongs to an
// encoder's value: a copy starts with fresh buffers at full capacity and an
// assignment keeps the target's own (the layout depends only on version and
// mask, so it stays true for the target).
class QrWorkspace {
  protected:
    QrWorkspace();
    QrWorkspace(const QrWorkspace&) : QrWorkspace() {}
    QrWorkspace& operator=(const QrWorkspace&) { return *this; }
    ~QrWorkspace() = default;

    // Link of one search record for the walk back: the mode of the record
    // before it and the run it ends (characters of its mode up to here).
    struct SearchLink {
        int8_t previousMode = -1;
        uint16_t run = 0;
    };

    std::vector<SearchLink> searchLinks_;  // [position * 4 + mode]
    std::vector<uint8_t> modes_;           // mode of each byte after the walk back
    std::vector<uint8_t> packedStream_;    // data codewords, 8 bits per byte
    std::vector<uint8_t> codewords_;
    std::vector<uint8_t> functionMatrix_;
    std::vector<uint8_t> dataMatrix_;
    std::vector<QrSegment> segmentScratch_;

    // Layout of (layoutVersion_, layoutMask_); version 0: none yet.
    int32_t layoutVersion_ = 0;
    int32_t layoutMask_ = -1;
    int32_t layoutMaskUsed_ = 0;
    std::vector<uint8_t> layoutFunctions_;
    std::vector<uint8_t> layoutTemplate_;   // (size + 3)^2, the finished empty symbol
    std::vector<uint16_t> placementOrder_;  // row * size + column
    std::vector<uint16_t> placementCells_;  // row * (size + 3) + column
    std::vector<uint8_t> placementEmpty_;   // the template's value at each of those cells
};

// Margins around the symbol in modules, kept with it for whoever draws it.
struct QrMargins {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

class QrEncoder : private QrWorkspace {
  public:
    static constexpr int32_t kMinVersion = 1;
    static constexpr int32_t kMaxVersion = 40;
    static constexpr int32_t kBitBufferCells = 32768;
    static constexpr int32_t kMaxSymbolSize = 4 * kMaxVersion + 17;
    // The densest mode (numeric) fits 7089 digits into version 40-L; longer
    // input can never fit and is refused before any search.
    static constexpr int32_t kMaxInputBytes = 7089;
    // A segment takes at least 18 bits, so 23648 data bits hold fewer than 1400.
    static constexpr int32_t kMaxSegments = 2048;
    // Cost of a mode that is impossible at a position.
    static constexpr int32_t kImpossibleCost = 0x70000000;

    QrEncoder();
    // Copies keep the work buffers at their full capacity, so a copy too
    // builds symbols without allocating.
    QrEncoder(const QrEncoder& other);
    QrEncoder& operator=(const QrEncoder& other) = default;
    ~QrEncoder() = default;

    // Size and capacity helpers; versions 1..40, and -1..-4 for the Micro QR
    // sizes; 0 for anything else.
    int32_t RawDataModules(int32_t version) const;
    int32_t TotalCodewords(int32_t version) const;
    int32_t SymbolSize(int32_t version) const;
    int32_t AlignmentCoordinateCount(int32_t version) const;
    int32_t AlignmentPatternCount(int32_t version) const;

    // Runs the whole pipeline. version: 0 (or omitted, or above 40) chooses
    // the smallest that fits; negative fails. level: omitted or outside 1..4
    // means M. mask: 0..7, anything else (default -1) means pattern 0. The
    // colours are kept with the symbol for whoever draws it (light defaults to
    // 0xFFFFFF, dark to 0). Omitted margins are 0. True when a symbol was made:
    // SymbolMatrix, the margins and the symbol facts below are replaced. False
    // when the data do not fit, or when the framed picture would have no
    // positive width or height; the previous symbol is then kept.
    bool BuildSymbol(std::span<const uint8_t> bytes, std::optional<int16_t> version = std::nullopt,
                     std::optional<int16_t> level = std::nullopt,
                     std::optional<int16_t> mask = std::nullopt,
                     std::optional<uint32_t> darkColour = std::nullopt,
                     std::optional<uint32_t> lightColour = std::nullopt,
                     std::optional<int32_t> leftMargin = std::nullopt,
                     std::optional<int32_t> topMargin = std::nullopt,
                     std::optional<int32_t> rightMargin = std::nullopt,
                     std::optional<int32_t> bottomMargin = std::nullopt);

    // Kanji mode stands for Shift JIS double-byte characters: a scanner turns
    // it back into Shift JIS text. Callers that hand over UTF-8 switch it off,
    // since UTF-8 byte pairs that look like Shift JIS would come back as other
    // characters. On by default (the bytes are taken as they are).
    void SetKanjiMode(bool allowed) { kanjiMode_ = allowed; }
    bool kanjiMode() const { return kanjiMode_; }

    // Writes the data bit stream (one 0/1 cell per bit, terminator included)
    // for the count widths of version's group and returns its length in bits.
    // With measureOnly nothing is written except for empty data, where the 4
    // terminator bits are. Bits beyond bits.size() are counted, not written.
    int32_t EncodeData(std::span<uint8_t> bits, std::span<const uint8_t> bytes, int32_t version,
                       bool measureOnly);
    // 1 for a digit, 2 for another character of the alphanumeric set, 0 for
    // any other byte (the densest mode open to the byte).
    int32_t CharClass(uint8_t byte) const;
    // True when the two bytes are one Shift JIS character of the kanji ranges.
    bool IsKanjiPair(uint8_t first, uint8_t second) const;
    // The byte's value 0..44 in the alphanumeric set; 0 outside it too.
    int32_t AlphanumericValue(uint8_t byte) const;
    // matrix: (size + 3) x (size + 3) cells, row-major; 0 = free for data,
    // 1 = dark function module, 2 = light function module. Nothing is drawn
    // for a version outside 1..40 or a matrix that is too small.
    void DrawFunctionPatterns(std::span<uint8_t> matrix, int32_t version) const;
    // XORs the mask into a size x size matrix; returns the pattern used.
    int32_t ApplyMask(std::span<uint8_t> matrix, int32_t size, int32_t mask) const;
    // value shifted left bitCount times and reduced by generator (whose
    // highest bit is topBit): the check bits of the format and version words.
    int32_t BchRemainder(int32_t value, int32_t generator, int32_t topBit, int32_t bitCount) const;
    // 1-based position in the framed picture (margins included); 1 for a dark
    // module, 0 for light, margins and anything outside. raw: address
    // SymbolMatrix directly (1-based), still 0 outside it.
    uint8_t GetModule(int32_t row, int32_t column, bool raw) const;

    // Steps of BuildSymbol, public so that each can be checked on its own.
    // Data capacity in bits of (version, level); 0 for invalid arguments.
    int32_t DataCapacityBits(int32_t version, int32_t level) const;
    // Splits data codewords into blocks, adds each block's check codewords
    // (InterleaveBytes) and interleaves. data must hold exactly the data codeword count of
    // (version, level) and out TotalCodewords(version) bytes; false otherwise.
    bool InterleaveBlocks(std::span<const uint8_t> data, int32_t version, int32_t level,
                          std::span<uint8_t> out);
    // Puts the codeword bits in zig-zag order into the free cells (value 0) of
    // the function matrix, writing them to a size x size data matrix. Returns
    // the number of bits placed.
    int32_t PlaceCodewords(std::span<const uint8_t> codewords, std::span<const uint8_t> functions,
                           int32_t version, std::span<uint8_t> data) const;
    // 15-bit format word and 18-bit version word as written into the symbol.
    int32_t FormatBits(int32_t level, int32_t mask) const;
    int32_t VersionBits(int32_t version) const;

    // Tables, filled at construction. Index [version - 1][level - 1].
    const std::array<uint8_t, 40>& alignmentStep() const { return alignmentStep_; }
    const std::array<std::array<uint8_t, 4>, 40>& eccBlockCount() const { return eccBlockCount_; }
    const std::array<std::array<uint8_t, 4>, 40>& eccCodewordsPerBlock() const {
        return eccCodewordsPerBlock_;
    }
    const std::array<int32_t, 18>& bitWeights() const { return bitWeights_; }
    const GaloisField& field() const { return field_; }

    // The last finished symbol. symbolMatrix(): (size + 3) rows of (size + 3)
    // bytes, 1 = dark, with 3 zero bytes closing every row and 3 zero rows at
    // the bottom; a single 0 byte (stride 1, size 0) until the first success.
    const std::vector<uint8_t>& symbolMatrix() const { return symbolMatrix_; }
    int32_t matrixStride() const { return symbolSize_ + 3 > 1 ? symbolSize_ + 3 : 1; }
    int32_t symbolSize() const { return symbolSize_; }
    int32_t symbolVersion() const { return symbolVersion_; }
    int32_t symbolLevel() const { return symbolLevel_; }
    int32_t symbolMask() const { return symbolMask_; }
    // Data bits before the terminator, and the segments in stream order.
    int32_t dataBits() const { return dataBits_; }
    const std::vector<QrSegment>& segments() const { return segments_; }
    uint32_t darkColour() const { return darkColour_; }
    uint32_t lightColour() const { return lightColour_; }
    int32_t leftMargin() const { return margins_.left; }
    int32_t topMargin() const { return margins_.top; }
    int32_t rightMargin() const { return margins_.right; }
    int32_t bottomMargin() const { return margins_.bottom; }

  private:
    // Final mode and bit count (terminator excluded) of a filled search.
    struct SearchResult {
        int32_t finalMode = 0;
        int32_t cost = 0;
    };

    static int32_t Group(int32_t version);

    // Runs the segmentation search for the count widths of group, keeping
    // each record's link for the walk back.
    SearchResult Search(std::span<const uint8_t> bytes, int32_t group);
    // Labels each of the first n bytes in modes_ with its mode by walking the
    // last search's links back from finalMode.
    void LabelModes(int32_t n, int32_t finalMode);
    // Writes the segments of the last search, and the terminator, through
    // writer (one cell per bit, or packed bytes); returns the bit count.
    template <typename Writer>
    int32_t WriteStream(Writer& writer, std::span<const uint8_t> bytes, int32_t group,
                        int32_t finalMode, std::vector<QrSegment>* segments);

    // Zig-zag positions (row * size + column) of the first count free cells.
    int32_t PlacementOrder(std::span<const uint8_t> functions, int32_t version, int32_t count,
                           std::vector<uint16_t>& order) const;
    static int32_t PlaceBits(std::span<const uint8_t> codewords, std::span<const uint16_t> order,
                             int32_t size, std::span<uint8_t> data);

    // The steps of BuildSymbol, each on the encoder's work buffers.
    // The data stream of the last search for group, packed into
    // packedStream_ and flushed to a codeword boundary; its bit count
    // (terminator included).
    int32_t WritePackedStream(std::span<const uint8_t> bytes, int32_t group, int32_t finalMode);
    // Version choice: the stream at the given version, or at the smallest
    // version that holds it; the version (nothing when the stream does not
    // fit) and the stream's bit count in written.
    std::optional<int32_t> StreamAtVersion(std::span<const uint8_t> bytes, int32_t version,
                                           int32_t level, int32_t& written);
    std::optional<int32_t> StreamAtSmallestVersion(std::span<const uint8_t> bytes, int32_t level,
                                                   int32_t& written);
    // Fewest stream bits any segmentation of bytes can take.
    int64_t LowerBoundBits(std::span<const uint8_t> bytes) const;
    // Pad codewords after a stream of written bits up to the data capacity.
    void PadDataCodewords(int32_t version, int32_t level, int32_t written);
    // Placement and masking of codewords_ into functionMatrix_ over the
    // layout of (version, mask), mask 0 when requestedMask is outside 0..7;
    // the mask used.
    int32_t PlaceMaskedCodewords(int32_t version, int32_t requestedMask);
    // The format word of (level, mask) in both of its places.
    void WriteFormatWord(int32_t size, int32_t level, int32_t mask);

    // The encoder's one Reed-Solomon coder (InterleaveBlocks and BuildSymbol
    // both use it): check codewords of (version, level) into codewords_ from
    // the data codewords in packedStream_, on bytes with log/antilog tables.
    // ReedSolomonEncoder, the general coder over any field, is not used here;
    // the tests hold this one against it.
    void InterleaveBytes(int32_t version, int32_t level);
    // Makes layoutTemplate_ hold the symbol of (version, mask) with every
    // data bit 0: function modules, masked empty data cells, version word.
    void PrepareLayout(int32_t version, int32_t mask);

    GaloisField field_;
    std::array<uint8_t, 40> alignmentStep_{};
    std::array<std::array<uint8_t, 4>, 40> eccBlockCount_{};
    std::array<std::array<uint8_t, 4>, 40> eccCodewordsPerBlock_{};
    std::array<int32_t, 18> bitWeights_{};
    bool kanjiMode_ = true;

    // The last finished symbol, and the framing the caller asked for with it.
    std::vector<uint8_t> symbolMatrix_;
    int32_t symbolSize_ = 0;
    int32_t symbolVersion_ = 0;
    int32_t symbolLevel_ = 0;
    int32_t symbolMask_ = 0;
    int32_t dataBits_ = 0;
    std::vector<QrSegment> segments_;
    QrMargins margins_;
    uint32_t darkColour_ = 0;
    uint32_t lightColour_ = 0xFFFFFF;

    // GF(256) on bytes: log of 1..255, and antilog over two periods followed
    // by zeros, so that antilog[log a + log b] needs no reduction and the log
    // kZeroLog of a zero coefficient lands in the zeros.
    static constexpr int32_t kZeroLog = 510;
    std::array<uint8_t, 256> byteLog_{};
    std::array<uint8_t, 768> byteAntilog_{};
    // Logs of the generator coefficients of x^(n-1) .. x^0 for n = generatorLength_.
    int32_t generatorLength_ = 0;
    std::array<int16_t, 32> generatorLogs_{};
    // For each factor f, the generator's coefficients times f as one 256-bit
    // big-endian number in four words (coefficient of x^(n-1) in the top
    // byte): a data codeword then costs a shift and four XORs. Built for
    // rowsLength_ when a symbol has enough data codewords to repay it.
    int32_t rowsLength_ = 0;
    std::array<std::array<uint64_t, 4>, 256> generatorRows_{};
};

}  // namespace clickvane
