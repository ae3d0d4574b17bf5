/*
 * What the gui keeps resident once start-up has settled. Start-up reads far more of the program,
 * its libraries and the font than the idle screen needs again: the kernel maps whole runs of pages
 * around each one touched. Once the first screens are up, the heap gives its free pages back and
 * the pages of the read-only file mappings are let go of.
 *
 * No page's content may be lost on the way. A page is unmapped outright only where the kernel
 * itself says that it is the file's own page (a page-cache page, not a copy), so that touching it
 * again reads the same bytes from the file. Where that cannot be told for sure - the figures are
 * not the kernel's own, as under an emulator that loads programs by reading them into anonymous
 * memory - the kernel is only asked to reclaim, which keeps every page it cannot read back.
 */
#pragma once
#include <cstddef>
#include <cstdint>

/* Whether a mapping, by its permissions and path as /proc/self/maps lists them, is a read-only
 * mapping of a file whose pages may be let go of. */
bool GUI_mappingIsReclaimable(const char *permissions, const char *path);

/* /proc/self/pagemap's word for a page: true when it is present and the file's own page (a
 * present page of an anonymous copy, a swapped or an absent page are not). */
bool GUI_pageIsFilePage(uint64_t pagemapEntry);

struct ResidentRelease {
    size_t unmappedBytes; /* file pages unmapped, the kernel's figures being its own */
    size_t reclaimAskedBytes; /* bytes of read-only mappings the kernel was asked to reclaim */
    bool figuresTrusted;      /* /proc/self/smaps and pagemap speak for this process's pages */
};

/* Gives the heap's free pages back and lets go of the read-only file mappings' pages. */
ResidentRelease GUI_settleResidentMemory();
