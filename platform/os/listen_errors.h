// The system error numbers that ListenRefusalOf (os.cpp) tells apart, one set
// per platform (listen_probe_linux.cpp: errno; listen_probe_win.cpp: the
// socket errors).
#pragma once

namespace clickvane::os::detail {

struct ListenErrorNumbers {
    int inUse;
    int noPrivilege[2];  // either of them
};

extern const ListenErrorNumbers kListenErrorNumbers;

}  // namespace clickvane::os::detail
