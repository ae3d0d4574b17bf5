// What the call-control and call-log tests share: the block made sure of, a raw view of its bytes
// that takes no lock, and a reader of the call-control FIFO.
#pragma once
#include "kyru/callctl.h"
#include "kyru/calllog.h"
#include "kyru/fifo.h"
#include "lib/state/callctl_layout.h"
#include "platform/field.h"
#include "tests/support/test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/shm.h>
#include <vector>

/* The block's bytes as they are, mapped without its lock (the tests look, the library works). */
inline uint8_t *rawBlock()
{
    int id = shmget(KYRU_GSCCPVAR_KEY, 0, 0);
    if (id < 0)
        return nullptr;
    void *p = shmat(id, nullptr, 0);
    return p == reinterpret_cast<void *>(-1) ? nullptr : static_cast<uint8_t *>(p);
}

inline GSCCPVarLayout *rawLayout() { return reinterpret_cast<GSCCPVarLayout *>(rawBlock()); }

struct CallsTest : ::testing::Test {
    GSCCPVarLayout *block = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(initGSCCPVarStruct(), 1);
        block = rawLayout();
        ASSERT_NE(block, nullptr);
    }
    void TearDown() override
    {
        if (block)
            shmdt(block);
    }
};

/* Reads the frames posted to a FIFO it creates. */
struct FifoReader {
    int fd = -1;
    std::string path;
    explicit FifoReader(const char *handsetPath) : path(handsetPath) { fd = fifoCreate(handsetPath); }
    ~FifoReader()
    {
        fifoClose(fd);
        fifoDelete(path.c_str());
    }
    /* The next frame within the wait, or an empty vector {id, count, words...}. */
    std::vector<int32_t> next(int waitMs = 2000)
    {
        FifoMsg *m = nullptr;
        timeval wait = {waitMs / 1000, (waitMs % 1000) * 1000};
        std::vector<int32_t> frame;
        if (fifoTimedRead(fd, &m, 0, &wait) == 0 && m) {
            frame.push_back(m->id);
            frame.push_back(m->count);
            frame.insert(frame.end(), m->data, m->data + m->count);
        }
        evqMsgFree(m);
        return frame;
    }
};
