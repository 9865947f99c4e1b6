// The numbers and names of the layer's results, the same on every platform.
#include "platform/io/completion_queue.h"

namespace clickvane::io {

std::uint32_t NumericCode(IoResult result) {
    switch (result) {
        case IoResult::kOk:
            return 0;
        case IoResult::kPending:
            return 997;
        case IoResult::kConnectionGone:
            return 64;
        case IoResult::kAborted:
            return 995;
        case IoResult::kRetryWithNewSocket:
            return 126;
        case IoResult::kConnectionAborted:
            return 1236;
        case IoResult::kQueueClosed:
            return 735;
        case IoResult::kTimedOut:
            return 121;
        case IoResult::kInvalidHandle:
            return 6;
        case IoResult::kFailed:
            return 31;
    }
    return 31;
}

const char* ResultName(IoResult result) {
    switch (result) {
        case IoResult::kOk:
            return "ok";
        case IoResult::kPending:
            return "pending";
        case IoResult::kConnectionGone:
            return "connection gone";
        case IoResult::kAborted:
            return "aborted";
        case IoResult::kRetryWithNewSocket:
            return "retry with new socket";
        case IoResult::kConnectionAborted:
            return "connection aborted";
        case IoResult::kQueueClosed:
            return "queue closed";
        case IoResult::kTimedOut:
            return "timed out";
        case IoResult::kInvalidHandle:
            return "invalid handle";
        case IoResult::kFailed:
            return "failed";
    }
    return "failed";
}

}  // namespace clickvane::io
