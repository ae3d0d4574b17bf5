/*
 * What the gui keeps resident once it has started. Start-up touches pages that the running handset
 * does not need again: the dynamic linker reads every library's relocation and symbol tables, and
 * much code and read-only data runs or is read only while the program starts. Those pages are
 * clean copies of their files, so letting go of them costs nothing while they stay unused and one
 * minor fault (the page is still in the page cache) when something uses them again.
 */
#pragma once
#include <cstddef>

/* Lets go of the pages of every read-only file mapping that holds no page of its own (a page a
 * write has copied, as the relocated read-only data has, is never dropped), and gives the malloc
 * arenas' free pages back. Returns the bytes that were resident in the dropped mappings. Safe from
 * any thread, at any time: what is dropped comes back on demand with the same content. */
size_t GUI_releaseStartupPages();

/* Whether a mapping of /proc/self/smaps may be dropped: read-only, private, backed by a file, and
 * without any page of its own. `permissions` is the mapping's four-letter field. */
bool GUI_mappingMayBeDropped(const char *permissions, const char *path, size_t anonymousKb);
