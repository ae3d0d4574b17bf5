// `handset start --services [DIR]`: a web server of phone-service pages for the handset to browse.
// nginx runs on 127.0.0.1 and a free port with a configuration of ours, outside the sandbox (the
// handset reaches it over loopback); its pages are a copy of DIR (our own pages by default) in
// which "@PORT@" became the port, its log of requests is <run>/web/access.log, and `handset stop`
// ends it. Nothing of the PC's own web server is used or touched.
#include "sim/handset/handset_tool.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kStartWaitMs = 5000;
constexpr int kPollMs = 20;
constexpr int kStopWaitMs = 3000;

std::string webDir(const std::string &runDir) { return runDir + "/web"; }

/* A port nobody listens on now (the kernel's choice of a free one). */
int freePort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

bool listening(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool writeAll(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

std::string withPort(std::string text, int port)
{
    const std::string mark = "@PORT@", value = std::to_string(port);
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
        text.replace(at, mark.size(), value);
    return text;
}

/* Copies the pages of one folder (not recursive: the page sets are flat). */
bool copyPages(const std::string &from, const std::string &to, int port)
{
    DIR *d = opendir(from.c_str());
    if (!d) {
        fprintf(stderr, "handset: no pages in %s\n", from.c_str());
        return false;
    }
    bool ok = true;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::string name = e->d_name, text = readAll(from + "/" + name);
        bool binary = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
        ok = writeAll(to + "/" + name, binary ? text : withPort(text, port)) && ok;
    }
    closedir(d);
    return ok;
}

/* The configuration: one server on loopback, its own paths for everything nginx writes, and the
 * page kinds the tests need beside the plain files (a redirect, a Refresh header, an Expires before
 * the Date). One process, so that it runs as whoever started it. */
std::string config(const std::string &web, int port)
{
    std::ostringstream c;
    c << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
      << "pid " << web << "/nginx.pid;\nerror_log " << web << "/error.log notice;\n"
      << "events { worker_connections 64; }\n"
      << "http {\n"
      << "  types { text/xml xml; text/plain txt; image/png png; }\n"
      << "  default_type application/octet-stream;\n"
      << "  access_log " << web << "/access.log;\n"
      << "  client_body_temp_path " << web << "/tmp/body;\n  proxy_temp_path " << web << "/tmp/proxy;\n"
      << "  fastcgi_temp_path " << web << "/tmp/fastcgi;\n  uwsgi_temp_path " << web << "/tmp/uwsgi;\n"
      << "  scgi_temp_path " << web << "/tmp/scgi;\n"
      << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << web << "/root;\n"
      << "    location = /moved { return 302 http://127.0.0.1:" << port << "/text.xml; }\n"
      << "    location = /refresh.xml { add_header Refresh \"30; url=http://127.0.0.1:" << port
      << "/refresh.xml\"; }\n"
      << "    location = /expired.xml { expires -1h; }\n"
      << "  }\n}\n";
    return c.str();
}

} // namespace

int handset_startWeb(const std::string &runDir, const std::string &pages)
{
    std::string web = webDir(runDir);
    handset_stopWeb(runDir);
    mkdir(web.c_str(), 0755);
    mkdir((web + "/root").c_str(), 0755);
    mkdir((web + "/tmp").c_str(), 0755);
    // A new run's log of requests starts empty: tests count the requests in it.
    for (const char *old : {"/access.log", "/error.log", "/url"})
        unlink((web + old).c_str());
    int port = freePort();
    if (port <= 0 || !copyPages(pages, web + "/root", port) || !writeAll(web + "/nginx.conf", config(web, port)))
        return 1;
    pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        setsid();
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        int log = open((web + "/nginx.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(log, 1);
        dup2(log, 2);
        execlp("nginx", "nginx", "-p", web.c_str(), "-c", (web + "/nginx.conf").c_str(), nullptr);
        perror("handset: nginx");
        _exit(127);
    }
    writeAll(web + "/server.pid", std::to_string(child) + "\n");
    for (int waited = 0; waited < kStartWaitMs; waited += kPollMs) {
        if (listening(port)) {
            std::string url = "http://127.0.0.1:" + std::to_string(port) + "/index.xml";
            writeAll(web + "/url", url + "\n");
            printf("services at %s (pages %s, log %s/access.log)\n", url.c_str(), pages.c_str(), web.c_str());
            return 0;
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            fprintf(stderr, "handset: the web server did not start: %s\n", readAll(web + "/nginx.out").c_str());
            unlink((web + "/server.pid").c_str());
            return 1;
        }
        usleep(kPollMs * 1000);
    }
    fprintf(stderr, "handset: the web server does not answer on port %d\n", port);
    handset_stopWeb(runDir);
    return 1;
}

void handset_stopWeb(const std::string &runDir)
{
    std::string pidFile = webDir(runDir) + "/server.pid";
    pid_t pid = pid_t(atol(readAll(pidFile).c_str()));
    if (pid <= 0)
        return;
    // Only the server this tool started: a pid taken by another program since is left alone.
    bool ours = readAll("/proc/" + std::to_string(pid) + "/cmdline").find(webDir(runDir)) != std::string::npos;
    if (ours && kill(pid, SIGQUIT) == 0) {
        for (int waited = 0; waited < kStopWaitMs && kill(pid, 0) == 0; waited += kPollMs) {
            waitpid(pid, nullptr, WNOHANG);
            usleep(kPollMs * 1000);
        }
        if (kill(pid, 0) == 0)
            kill(pid, SIGKILL);
        waitpid(pid, nullptr, WNOHANG);
    }
    unlink(pidFile.c_str());
}
