// `handset push`: a push server's request as the handset's own web server hands it on. The web
// server is not part of the handset's software; this stands in for it: it takes the POST's
// credentials and form (an object, a screenshot request or a change), calls the library's relay
// GUI_Handle_HTTP_Post inside the running handset's sandbox, and prints what the web server would
// send back: the result code and the answer (a screenshot as its size).
#include "sim/handset/handset_tool.h"

#include "kyru/guimsg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int handset_push(int argc, char **argv, const std::string &root, pid_t sandbox, pid_t init)
{
    std::string user, password, body;
    const char *allowed = "[--user NAME] [--password WORD] XML | --screenshot | --change TEXT";
    for (int i = 0; i < argc; i++) {
        std::string a = argv[i];
        bool valued = a == "--user" || a == "--password" || a == "--change";
        if (valued && i + 1 >= argc)
            return handset_badArgument("push", a, nullptr, "a value after it");
        if (a == "--user")
            user = argv[++i];
        else if (a == "--password")
            password = argv[++i];
        else if (a == "--change")
            body = std::string("Change?") + argv[++i];
        else if (a == "--screenshot")
            body = "Screenshot";
        else if (!a.empty() && a[0] != '-')
            body = "XML=" + a;
        else
            return handset_badArgument("push", "argument", argv[i], allowed);
    }
    if (body.empty())
        return handset_badArgument("push", "request", nullptr, allowed);
    if (!sandbox) {
        fprintf(stderr, "handset: not running\n");
        return 1;
    }
    setenv("KYRU_ROOT", root.c_str(), 1);
    if (!handset_joinSandbox(init ? init : sandbox))
        return 1;
    std::vector<char> answer(KYRU_POST_ANSWER_MAX + 1, '\0');
    int code = GUI_Handle_HTTP_Post(body.c_str(), user.c_str(), password.c_str(), answer.data());
    printf("code %d\n", code);
    if (body == "Screenshot" && code == 0) {
        const unsigned char *a = reinterpret_cast<const unsigned char *>(answer.data());
        printf("screenshot %c%c %u bytes\n", a[0], a[1], unsigned(a[2] | a[3] << 8 | a[4] << 16 | a[5] << 24));
    } else {
        printf("%s\n", answer.data());
    }
    return 0;
}
