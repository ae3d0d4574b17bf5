// What the audio tests share: the audio block, the audio server stand-in, and raw views of both.
#pragma once
#include "kyru/audio.h"
#include "kyru/shstruct.h"
#include "lib/ipc/audsrv_private.h"
#include "platform/field.h"
#include "sim/audiosrv/audiosrv_sim.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/shm.h>
#include <vector>

struct AudioTest : ::testing::Test {
    uint8_t *audioBlock = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(init_shstruct(KYRU_GAUDIOVAR_KEY, KYRU_GAUDIOVAR_SIZE, KYRU_GAUDIOVAR_KEY, 1, 0), 1);
        int id = shmget(KYRU_GAUDIOVAR_KEY, 0, 0);
        audioBlock = static_cast<uint8_t *>(shmat(id, nullptr, 0));
        ASSERT_EQ(audiosrv_sim_start(), 0);
        aud_set_reply_timeout_ms(400);
    }
    void TearDown() override
    {
        audiosrv_sim_stop();
        shmdt(audioBlock);
    }
    int32_t word(size_t offset) const { return kyru_get_i32(audioBlock + offset); }
    /* The requests that arrive after `before` were recorded, once n of them are there. */
    static std::vector<AudioSrvRequest> requestsAfter(size_t before, size_t n)
    {
        EXPECT_TRUE(audiosrv_sim_wait_requests(before + n, 5000)) << "expected " << n << " requests";
        std::vector<AudioSrvRequest> all = audiosrv_sim_requests();
        return std::vector<AudioSrvRequest>(all.begin() + long(std::min(before, all.size())), all.end());
    }
    /* No request should come: give a late one time to arrive before saying none did. */
    static size_t requestsSettled()
    {
        usleep(100 * 1000);
        return audiosrv_sim_requests().size();
    }
};
