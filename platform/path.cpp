// Maps the handset's absolute paths into the sandbox root on a PC.
#include "platform/path.h"
#include "kyru/build_config.h"
#include "platform/log.h"

#include <cstdlib>
#include <mutex>
#include <unistd.h>

#if !KYRU_TARGET
namespace {

std::string rootFromEnvironment()
{
    const char *root = getenv("KYRU_ROOT");
    if (root && *root) {
        std::string r(root);
        while (r.size() > 1 && r.back() == '/')
            r.pop_back();
        return r;
    }
    // A host build outside the sandbox keeps to a private folder rather than the PC's own /etc.
    const char *tmp = getenv("TMPDIR");
    std::string fallback = std::string(tmp && *tmp ? tmp : "/tmp") + "/kyru-root." + std::to_string(getuid());
    kyru_syslog(LOG_WARNING, "KYRU_ROOT is not set; using %s", fallback.c_str());
    return fallback;
}

} // namespace

const std::string &kyru_root()
{
    static std::once_flag once;
    static std::string root;
    std::call_once(once, [] { root = rootFromEnvironment(); });
    return root;
}
#endif

std::string kyru_path(const char *handsetPath)
{
    if (!handsetPath)
        return std::string();
#if KYRU_TARGET
    return handsetPath; // the handset's own paths, as they stand
#else
    if (handsetPath[0] != '/')
        return handsetPath;
    return kyru_root() + handsetPath;
#endif
}

key_t kyru_ftok(const char *handsetPath, int projectId)
{
    return ftok(kyru_path(handsetPath).c_str(), projectId);
}
