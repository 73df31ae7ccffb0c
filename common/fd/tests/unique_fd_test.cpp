/*
 * Checks UniqueFd's ownership rules against real descriptors from a pipe: exactly one owner closes
 * a descriptor, and a released one is left to the caller. The tests remember the plain number
 * before ownership moves, then ask the kernel whether that number is still open.
 */
#include "common/fd/unique_fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vx {
namespace {

// F_GETFD only reads the descriptor's flags, so asking changes nothing, and it fails on a closed
// number. The kernel hands out the lowest free number again, so a test must ask before it opens
// anything else.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

struct Pipe {
    UniqueFd read, write;
    // When pipe2 fails, both ends stay empty instead of adopting the uninitialised numbers in
    // ends.
    Pipe() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            read.reset(ends[0]);
            write.reset(ends[1]);
        }
    }
};

TEST(UniqueFd, ClosesWhenDroppedAndWhenReset) {
    Pipe pipe;
    ASSERT_TRUE(pipe.read && pipe.write);
    const int first = pipe.read.get();
    {
        UniqueFd moved(std::move(pipe.read));
        // A moved-from owner must be empty, or both objects would close the same number.
        EXPECT_FALSE(pipe.read);
        EXPECT_TRUE(is_open(first));
    }
    // The inner block has ended, so dropping moved is what closed the descriptor.
    EXPECT_FALSE(is_open(first));

    const int second = pipe.write.get();
    pipe.write.reset();
    EXPECT_FALSE(is_open(second));
    EXPECT_EQ(pipe.write.get(), -1);
}

TEST(UniqueFd, MoveAssignmentClosesTheOldAndReleaseGivesUp) {
    Pipe a, b;
    const int old_read = a.read.get();
    const int taken = b.read.get();
    // The target has to close the descriptor it held before it takes the new one, otherwise the
    // old one would leak.
    a.read = std::move(b.read);
    EXPECT_FALSE(is_open(old_read));
    EXPECT_EQ(a.read.get(), taken);
    a.read = std::move(a.read);  // self-move keeps the descriptor
    EXPECT_TRUE(is_open(taken));

    const int released = a.write.release();
    EXPECT_FALSE(a.write);
    EXPECT_TRUE(is_open(released));
    // A result of 0 shows that release left the descriptor open and that closing it is now the
    // caller's task.
    EXPECT_EQ(::close(released), 0);
}

}  // namespace
}  // namespace vx
