// The numbers and names of the layer's results, the same on every platform.
#include <array>

#include "platform/io/completion_queue.h"

namespace clickvane::io {
namespace {

struct ResultRow {
    IoResult result;
    std::uint32_t code;
    const char* name;
};

// In the order of IoResult, so that a result is its own row's index.
constexpr std::array<ResultRow, 10> kResults{{
    {IoResult::kOk, 0, "ok"},
    {IoResult::kPending, 997, "pending"},
    {IoResult::kConnectionGone, 64, "connection gone"},
    {IoResult::kAborted, 995, "aborted"},
    {IoResult::kRetryWithNewSocket, 126, "retry with new socket"},
    {IoResult::kConnectionAborted, 1236, "connection aborted"},
    {IoResult::kQueueClosed, 735, "queue closed"},
    {IoResult::kTimedOut, 121, "timed out"},
    {IoResult::kInvalidHandle, 6, "invalid handle"},
    {IoResult::kFailed, 31, "failed"},
}};

constexpr bool InResultOrder() {
    for (std::size_t i = 0; i < kResults.size(); ++i) {
        if (static_cast<std::size_t>(kResults[i].result) != i)
            return false;
    }
    return true;
}
static_assert(InResultOrder(), "kResults must list every IoResult in declaration order");

// A value outside the enumeration reads as kFailed.
const ResultRow& RowOf(IoResult result) {
    const auto i = static_cast<std::size_t>(result);
    return i < kResults.size() ? kResults[i] : kResults.back();
}

}  // namespace

std::uint32_t NumericCode(IoResult result) {
    return RowOf(result).code;
}

const char* ResultName(IoResult result) {
    return RowOf(result).name;
}

}  // namespace clickvane::io
