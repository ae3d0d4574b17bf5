// What a pushed request and a service page bring besides their markup: the change text of the
// network profiles, the XML declaration that names the encoding, the kind of a pushed object, the
// arguments of internal URIs (vibration, display minutes, dial strings) and UTF-8 text put into a
// field of the code page. Any bytes: every result stays inside its field.
#include "gui/base/reqlist.h"
#include "gui/services/xml_exec.h"
#include "gui/services/xml_objects.h"
#include "gui/services/xml_objects_deps.h"
#include "gui/services/xml_services.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    int field = 1 + data[0] % 64;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    const char *c = text.c_str();

    XSVC_applyNetworkProfiles(c);
    const char *object = XSVC_detectEncoding(c, data[0] & 1);
    if (object < c || object > c + text.size())
        __builtin_trap();
    int kind = XSVC_pushObjectKind(c);
    if (kind < 0 || kind > 5)
        __builtin_trap();
    std::vector<char> out(size_t(field) + 8, 'x');
    XSVC_utf8ToCodePage(out.data(), c, field);
    if (strnlen(out.data(), size_t(field)) >= size_t(field))
        __builtin_trap();
    if (XSVC_vibrationTicks(c) < 0 || XSVC_displaySeconds(c) < 0 || XSVC_displaySeconds(c) > 86400)
        __builtin_trap();
    std::string digits = XSVC_dialDigits(c);
    if (digits.find_first_not_of("0123456789*#+") != std::string::npos)
        __builtin_trap();
    if (XSVC_pageUrl(c, nullptr, 320).size() > 319)
        __builtin_trap();
    return 0;
}
