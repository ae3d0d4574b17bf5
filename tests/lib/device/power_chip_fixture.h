// Helpers of the power-chip tests: the stand-in's request log, its state files and failures.
#pragma once
#include "kyru/device.h"
#include "kyru/model.h"
#include "platform/device.h"
#include "tests/support/test_support.h"

#include <sstream>
#include <string>
#include <vector>

/* The request lines the stand-in of `device` logged ("ioctl 21 1 200 200 0"). */
inline std::vector<std::string> deviceRequests(const char *device = KYRU_POWER_CHIP_NAME)
{
    std::istringstream in(read_file(test_root() + "/sim/log/devices.log"));
    std::vector<std::string> lines;
    std::string prefix = std::string(device) + " ";
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, prefix.size(), prefix) == 0)
            lines.push_back(line.substr(prefix.size()));
    return lines;
}

inline std::string lastRequest(const char *device = KYRU_POWER_CHIP_NAME)
{
    std::vector<std::string> lines = deviceRequests(device);
    return lines.empty() ? "" : lines.back();
}

inline void failDevice(const std::string &what, const char *device = KYRU_POWER_CHIP_NAME)
{
    write_file(test_root() + "/sim/fail/" + device, what + "\n");
}

inline void setChip(const char *field, long value) { kyru_standin_set(KYRU_POWER_CHIP_NAME, field, value); }
