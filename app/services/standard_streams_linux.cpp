#include "app/services/standard_streams.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace clickvane {

// A program started with a standard stream closed would hand that number to
// the first file it opens (the instance lock, a picture), and what it prints
// (the address with its secret) would land in that file. Each closed one is
// opened on /dev/null first: open takes the lowest free number, which is the
// closed stream's, and stays open across exec for the programs it starts.
void ConnectStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

}  // namespace clickvane
