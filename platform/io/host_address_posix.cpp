// The POSIX resolver needs no preparation.
#include "platform/io/host_address_platform.h"

namespace clickvane::io {

ResolverSession::ResolverSession() : ready_(true) {}
ResolverSession::~ResolverSession() = default;

}  // namespace clickvane::io
