// Stand-in for posting a code and a text to a queue of the gui program until its module lands.
#include "lib/ipc/audio_deps.h"
#include "platform/seam.h"

KYRU_SEAM int SendMsgToGuiNamedQ(const char *, int, const char *)
{
    KYRU_SEAM_ONCE("SendMsgToGuiNamedQ");
    return -1;
}
