#include "app/services/standard_streams.h"

namespace clickvane {

// A Linux program always has its standard streams (perhaps /dev/null).
void ConnectStandardStreams() {}

}  // namespace clickvane
