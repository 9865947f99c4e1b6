// What the address lookup needs from each platform (host_address_posix.cpp,
// host_address_win.cpp): the system's resolver made ready for one lookup.
#pragma once

namespace clickvane::io {

// Readies the resolver for its lifetime (Windows Sockets started and the
// start undone at the end; nothing to do on POSIX systems).
class ResolverSession {
  public:
    ResolverSession();
    ~ResolverSession();
    ResolverSession(const ResolverSession&) = delete;
    ResolverSession& operator=(const ResolverSession&) = delete;
    // False when the resolver cannot be used.
    bool ready() const { return ready_; }

  private:
    bool ready_ = false;
};

}  // namespace clickvane::io
