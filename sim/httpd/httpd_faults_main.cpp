// kyru-httpd-faults: the scripted server as a program, answering each path with one of the faults
// a real web server does not produce, for the handset to browse over loopback:
//   /drip.xml     a page sent 4 bytes at a time            /cut.xml      a body cut short
//   /chunked.xml  chunked framing with bad chunk sizes     /header.xml   a header line of 64 KB
//   /big.xml      a page with a body of 10 MB              /garbage.xml  bytes that are no HTTP
//   /silent.xml   a connection never answered              /close.xml    a connection closed at once
// It writes its port to --port-file once it listens and each request line to --log; SIGTERM ends it.
#include "sim/httpd/httpd_sim.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kHugeHeaderBytes = 64 * 1024;
constexpr size_t kBigBodyBytes = 10 * 1024 * 1024;
constexpr int kDripBytes = 4, kDripDelayMs = 30;

volatile sig_atomic_t stopping = 0;
void onStop(int) { stopping = 1; }

std::string textObject(const std::string &title, const std::string &text)
{
    return "<VarnuIPPhoneText><Title>" + title + "</Title><Text>" + text + "</Text></VarnuIPPhoneText>";
}

std::string ok(const std::string &body)
{
    return "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

HttpdReply whole(const std::string &bytes)
{
    HttpdReply r;
    r.bytes = bytes;
    return r;
}

std::vector<HttpdRoute> faults()
{
    std::vector<HttpdRoute> routes;
    HttpdReply drip = whole(ok(textObject("Dripped", "A page that came slowly.")));
    drip.pieceBytes = kDripBytes;
    drip.pieceDelayMs = kDripDelayMs;
    routes.push_back({"/drip.xml", drip});
    std::string cut = textObject("Cut short", "This text never ends");
    routes.push_back({"/cut.xml", whole("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 4000\r\n\r\n" +
                                        cut.substr(0, cut.size() / 2))});
    routes.push_back({"/chunked.xml", whole("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n"
                                            "zz\r\n<VarnuIPPhoneText><Title>Chun\r\nffffffffffffffff\r\nked</Title>"
                                            "</VarnuIPPhoneText>\r\n-1\r\n\r\n")});
    routes.push_back({"/header.xml", whole("HTTP/1.0 200 OK\r\nX-Filler: " + std::string(kHugeHeaderBytes, 'h') +
                                           "\r\nContent-Type: text/xml\r\n\r\n" +
                                           textObject("Long header", "After a long header."))});
    std::string big = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n<VarnuIPPhoneText><Title>Big</Title><Text>";
    big.append(kBigBodyBytes, 'b');
    big += "</Text></VarnuIPPhoneText>";
    routes.push_back({"/big.xml", whole(big)});
    std::string garbage;
    for (int i = 0; i < 4096; i++)
        garbage += char((i * 131 + 7) & 0xFF);
    routes.push_back({"/garbage.xml", whole(garbage)});
    HttpdReply silent;
    silent.holdOpen = true;
    routes.push_back({"/silent.xml", silent});
    HttpdReply closing;
    closing.closeAtOnce = true;
    routes.push_back({"/close.xml", closing});
    return routes;
}

const char *option(int argc, char **argv, const char *name)
{
    for (int i = 1; i + 1 < argc; i++)
        if (strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return nullptr;
}

bool writeWhole(const char *path, const std::string &text, const char *mode)
{
    FILE *f = fopen(path, mode);
    if (!f)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char **argv)
{
    const char *portFile = option(argc, argv, "--port-file");
    const char *log = option(argc, argv, "--log");
    if (!portFile || !log) {
        fprintf(stderr, "usage: kyru-httpd-faults --port-file FILE --log FILE\n");
        return 2;
    }
    signal(SIGTERM, onStop);
    signal(SIGINT, onStop);
    HttpdReply notFound = whole("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    Httpd *server = httpd_startRoutes(faults(), notFound);
    if (!server) {
        perror("kyru-httpd-faults: no port");
        return 1;
    }
    writeWhole(log, "", "w");
    std::string port = std::to_string(httpd_port(server)) + "\n";
    std::string temporary = std::string(portFile) + ".new";
    if (!writeWhole(temporary.c_str(), port, "w") || rename(temporary.c_str(), portFile) != 0) {
        perror("kyru-httpd-faults: port file");
        httpd_stop(server);
        return 1;
    }
    size_t logged = 0;
    while (!stopping) {
        usleep(50000);
        std::vector<std::string> requests = httpd_requests(server);
        for (; logged < requests.size(); logged++) {
            const std::string &r = requests[logged];
            writeWhole(log, r.substr(0, r.find("\r\n")) + "\n", "a");
        }
    }
    httpd_stop(server);
    return 0;
}
