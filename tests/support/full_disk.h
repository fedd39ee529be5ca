// A disk that is full, for tests of what the client writes: while a FullDisk lives, no file of
// this process grows past the room it gives. Past it a write stores what fits and then fails
// (EFBIG, with SIGXFSZ ignored), as it stores what fits and then fails (ENOSPC) on a full file
// system. It needs no privilege and no mount, and holds for every file at once.
#pragma once

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

namespace velmor::test {

class FullDisk {
public:
    explicit FullDisk(rlim_t room)
    {
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &m_old), 0);
        const rlimit limit{room, m_old.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit m_old{};
    void (*m_handler)(int) = SIG_DFL;
};

} // namespace velmor::test
