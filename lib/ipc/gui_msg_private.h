/*
 * What the GUI-queue senders, the card files and the POST relay share inside the library.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kyru_guimsg {

/* A text as whole payload words: (length + 3) / 4 words, zero-padded, never reading past the text. */
std::vector<int32_t> textWords(const char *text);
/* Sends `text` as the payload of a frame with the full 32-bit id. */
int sendTextFrame(const char *path, int32_t id, const char *text);

/* Writes `content` to the next free card file, created exclusively; its handset path goes to
 * `path`. 0, or -1 when no card file could be written. */
int writeCardFile(const std::string &content, std::string &path);

/* The volume type and step GUI_AdjustVolume asks for on an audio path. */
struct VolumeRequest {
    int type;
    int step;
};
VolumeRequest volumeFor(int audioPath, int percent);

} // namespace kyru_guimsg
