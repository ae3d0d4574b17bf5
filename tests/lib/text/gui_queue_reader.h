// A stand-in for the gui program's GUI-queue reader: owns a FIFO and hands out the frames posted.
#pragma once
#include "kyru/fifo.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

struct QueueReader {
    struct Frame {
        int id = -1;
        int count = -1;
        std::string bytes; // the payload words and the reader's terminating byte
        std::string text() const { return std::string(bytes.c_str()); }
    };
    std::string path;
    int fd;
    explicit QueueReader(const char *p) : path(p), fd(fifoCreate(p)) { EXPECT_GE(fd, 0) << p; }
    ~QueueReader()
    {
        fifoClose(fd);
        fifoDelete(path.c_str());
    }
    /* Reads one frame, waiting at most `ms`. */
    bool read(Frame &f, int ms = 3000)
    {
        FifoMsg *m = nullptr;
        timeval tv{ms / 1000, (ms % 1000) * 1000};
        int rc = fifoTimedRead(fd, &m, 0, &tv);
        bool ok = rc == 0 && m;
        if (ok) {
            f.id = m->id;
            f.count = m->count;
            f.bytes.assign(reinterpret_cast<const char *>(m->data), size_t(m->count) * 4 + 1);
        }
        evqMsgFree(m);
        return ok;
    }
    bool empty()
    {
        Frame f;
        return !read(f, 0);
    }
};
