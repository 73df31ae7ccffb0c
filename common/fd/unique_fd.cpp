#include "common/fd/unique_fd.hpp"

#include <unistd.h>

namespace vx {

void UniqueFd::reset(int fd) {
    // After close() the descriptor is released even when it reports EINTR, so it is never retried.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

}  // namespace vx
