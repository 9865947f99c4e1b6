// Any sequence of received chunks into one connection record: classification,
// header storage, POST accounting, and every reader on whatever got stored.
//
// Input layout: repeated [selector byte][chunk]. The selector's low 7 bits give
// the chunk length (0..127, scaled up by the high bit to reach past one
// buffer); the selector 0xFF resets the record as a new client would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/http/request.h"
#include "net/http/response.h"

namespace {

using namespace clickvane;

void Check(bool ok) {
    if (!ok)
        std::abort();
}

void ReadEverything(const HttpConnection& c, std::string_view chunk) {
    for (const std::string* block : {&c.getHeader, &c.postHeader}) {
        const std::string_view b = *block;
        RequestPathOf(b);
        HostOf(b);
        CookieOf(b);
        IfNoneMatchOf(b);
        UserAgentOf(b);
        RefererOf(b);
        ContentTypeOf(b);
        RangeOf(b);
        ContentLengthOf(b);
        // A header name taken from the received bytes themselves.
        HeaderOf(b, chunk.substr(0, chunk.size() % 17));
        HeaderOf(b, "Host");
        std::string ext = PathExtension(b);
        ComputeByteRange(static_cast<std::int64_t>(b.size()), RangeOf(b), ext);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    HttpConnection c;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    while (!in.empty()) {
        const std::uint8_t selector = static_cast<std::uint8_t>(in[0]);
        in.remove_prefix(1);
        if (selector == 0xFF) {
            ResetConnection(c);
            continue;
        }
        size_t len = selector & 0x7F;
        if (selector & 0x80)
            len *= 331;
        const std::string_view chunk = in.substr(0, len);
        in.remove_prefix(chunk.size());

        const int receivedBefore = c.received;
        ReceiveChunk(c, chunk, [&](RequestEvent event, int phase) {
            Check(phase >= kPostFirst && phase <= kPostLast);
            switch (event) {
                case RequestEvent::RawData:
                    Check(c.mode == RequestMode::Raw);
                    Check(c.rawData.size() == chunk.size());
                    break;
                case RequestEvent::PostData:
                    Check(c.received >= 0 && c.received <= c.contentLength);
                    Check(c.postChunk.size() <= chunk.size());
                    Check(phase != kPostLast || c.received == c.contentLength);
                    break;
                case RequestEvent::Request:
                case RequestEvent::RangeRequest:
                    Check(c.getHeader.size() <= chunk.size());
                    Check(c.headFlag == (c.mode == RequestMode::Head ? 1 : 0));
                    break;
            }
            ReadEverything(c, chunk);
        });
        Check(c.rawData.empty());
        Check(c.headFlag == 0);
        Check(c.contentLength >= 0);
        if (c.state == ParseState::PostReceiving)
            Check(c.received < c.contentLength);
        (void)receivedBefore;
        ReadEverything(c, chunk);
    }
    return 0;
}
