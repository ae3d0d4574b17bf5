// The stand-ins' listening sockets (sim/peer/peer_socket.h). The socket is bound under a
// neighbouring name and renamed into place after listen(): bound but not yet listening, the path
// would refuse a connection, and a client that saw the path would take the refusal for a manager
// that is not there.
#include "sim/peer/peer_socket.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char kBindingSuffix[] = ".binding";

bool fillAddress(sockaddr_un &addr, const std::string &path)
{
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return false;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

} // namespace

int sim_listen_unix(const std::string &realPath, int backlog, int socketFlags, mode_t mode)
{
    std::string binding = realPath + kBindingSuffix;
    sockaddr_un addr;
    if (!fillAddress(addr, binding))
        return -1;
    unlink(binding.c_str());
    unlink(realPath.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | socketFlags, 0);
    if (fd < 0)
        return -1;
    bool ok = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 && listen(fd, backlog) == 0 &&
              (mode == 0 || chmod(binding.c_str(), mode) == 0) && rename(binding.c_str(), realPath.c_str()) == 0;
    if (!ok) {
        close(fd);
        unlink(binding.c_str());
        return -1;
    }
    return fd;
}
