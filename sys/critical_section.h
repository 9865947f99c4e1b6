// sys: the program's recursive lock and thread primitives, plus the clocks.
// Short sections that never re-enter, and those that wait on a
// condition_variable, use std::mutex instead (net/tcp, qr/present, app/).
//
// CriticalSection is a recursive lock identified by a handle value. Every live
// handle is in a process-wide registry; Enter, Leave and Delete on a handle that
// is not live (never created, or deleted already) do nothing, so a caller that
// locks a dead section proceeds without mutual exclusion instead of crashing.
// Copies share the handle value, not ownership: deleting through one copy makes
// the other's handle dead. No time-outs, no recursion policy beyond the owner
// being allowed to enter again.
#pragma once

#include <cstdint>

namespace clickvane {

class CriticalSection {
  public:
    using Handle = std::uintptr_t;

    CriticalSection();
    CriticalSection(const CriticalSection& other);
    CriticalSection& operator=(const CriticalSection& other);
    ~CriticalSection();

    // Deletes a held section first, then makes a fresh one; returns its handle.
    Handle Create();
    // True when nothing was held or the section was deleted (the handle is then
    // cleared). False when the handle is not live, or when the section is
    // owned or waited for by a thread; the handle is kept.
    bool Delete();
    void Leave();
    void Enter();

    Handle section() const { return section_; }
    // Threads blocked in Enter until the owner leaves; 0 for a dead handle.
    unsigned WaitingThreads() const;

  private:
    Handle section_ = 0;
};

// Holds a section for one scope.
class SectionGuard {
  public:
    explicit SectionGuard(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
    ~SectionGuard() { cs_.Leave(); }
    SectionGuard(const SectionGuard&) = delete;
    SectionGuard& operator=(const SectionGuard&) = delete;

  private:
    CriticalSection& cs_;
};

}  // namespace clickvane
