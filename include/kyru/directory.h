/*
 * Personal directory: up to 100 contacts with four phone numbers each and the speed dials bound to
 * them, kept in one shared block that every process linking the library sees. Every call attaches
 * the block and holds its semaphore for the whole call, visitor calls included, so a visitor must
 * never call back into the directory.
 */
#ifndef KYRU_DIRECTORY_H
#define KYRU_DIRECTORY_H

#include <stdint.h>

#include "kyru/export.h"

KYRU_BEGIN_DECLS

/* PerdirPhoneSlot */
enum { PERDIR_PHONE_WORK = 0, PERDIR_PHONE_HOME = 1, PERDIR_PHONE_CELL = 2, PERDIR_PHONE_OTHER = 3 };
#define PERDIR_PHONE_SLOTS 4

/* Contact flags. */
#define PERDIR_FLAG_MODIFIED 0x1u
#define PERDIR_FLAG_DELETED 0x4u
#define PERDIR_FLAG_WRITE 0x8u

/* PerdirSyncState */
enum { PERDIR_SYNC_NONE = 0, PERDIR_SYNC_CHECK = 1, PERDIR_SYNC_LOAD = 2, PERDIR_SYNC_IDLE = 4, PERDIR_SYNC_WRITE = 5 };

/* One contact, 716 bytes: the same bytes in the block and in every copy the calls hand out. Texts
 * are NUL-terminated UTF-8 of at most size - 1 bytes. */
typedef struct PerdirContact {
    char uuid[32];
    char firstName[64];
    char lastName[64];
    char nickname[64];
    char jobTitle[32];
    char company[64];
    char street[64];
    char city[32];
    char region[32];
    char postalCode[16];
    char country[32];
    char email[32];
    char im[32];
    char phone[PERDIR_PHONE_SLOTS][32];
    int32_t itemId;
    int32_t link;
    uint8_t speedDial[PERDIR_PHONE_SLOTS];
    uint16_t flags;
    uint16_t defaultPhone;
    uint16_t displayPhone;
    uint8_t unused[2];
    int32_t modifiedTime;
    int32_t reserved;
} PerdirContact;

/* One speed dial, 8 bytes; assigned only while `number` equals its index in the block. */
typedef struct SpeedDialEntry {
    int32_t itemId;
    uint16_t phoneSlot;
    uint16_t number;
} SpeedDialEntry;

/* Visitors: non-zero to go on. The caller words are passed through unchanged. */
typedef int (*PerdirNameVisitor)(const PerdirContact *probe, int position, const PerdirContact *contact,
                                 intptr_t word1, intptr_t word2);
typedef int (*PerdirFieldsVisitor)(const char *text, int position, const PerdirContact *contact, int firstLength,
                                   int lastLength, int nicknameLength, int companyLength, intptr_t word1,
                                   intptr_t word2);
/* The result is not used. */
typedef int (*SpddialVisitor)(int number, const SpeedDialEntry *entry, const PerdirContact *contact,
                              intptr_t word1, intptr_t word2);

/* The block and its records. */
KYRU_API int gDir_initVarStruct(int create);
KYRU_API int gDir_getVarPointer(void **pointer, int *lock);
KYRU_API int gDir_releaseVarPointer(void *pointer, int *lock);
KYRU_API int gDir_initBuffers(void);
KYRU_API int gDir_delete_all(void);
KYRU_API int perdir_add_entry(const PerdirContact *record);
KYRU_API int perdir_delete_entry(int itemId);
KYRU_API int perdir_update_personal_name(int itemId, const char *first, const char *last, const char *nickname,
                                         const char *company);
KYRU_API int perdir_update_phone_number(int itemId, const char *number, int phoneSlot);
KYRU_API int perdir_update_default_phone_item(int itemId, int phoneSlot);
KYRU_API int perdir_update_display_phone_item(int itemId, int phoneSlot);
KYRU_API int perdir_get_display_phone_item(const PerdirContact *record);
KYRU_API int perdir_update_street_addr(int itemId, const char *street, const char *city, const char *region,
                                       const char *postalCode, const char *country);
KYRU_API int perdir_update_email_addr(int itemId, const char *text);
KYRU_API int perdir_update_im_addr(int itemId, const char *text);
KYRU_API int perdir_get_info_by_item_id(int itemId, PerdirContact *out);
KYRU_API int perdir_initDisplayPhoneNumbers(void);

/* Lookups, walks and the keypad-predictive search. */
KYRU_API int perdir_get_info_by_phone(int phoneSlot, const char *number, PerdirContact *out);
KYRU_API int perdir_get_info_by_name(const char *first, const char *last, const char *nickname, const char *company,
                                     PerdirContact *out);
KYRU_API int perdir_get_sorted_item(int position, int list, PerdirContact *out);
KYRU_API int perdir_get_count_sorted_item(int list);
KYRU_API void perdir_search_by_names(const char *first, const char *last, const char *nickname, const char *company,
                                     int list, intptr_t word1, intptr_t word2, PerdirNameVisitor visitor);
KYRU_API int perdir_search_multi_fields(const char *text, int mode, int list, int start, intptr_t word1,
                                        intptr_t word2, PerdirFieldsVisitor visitor);
/* The characters of keys 0-9, '*' and '#'; a null entry leaves that key without characters. */
KYRU_API int gDir_update_keypad_chart(const char *const keys[12]);

/* Speed dials 1 to 127; number 1 is the voice-mail number and has no contact. */
KYRU_API int spddial_add_entry(int number, int itemId, int phoneSlot);
KYRU_API int spddial_delete_entry(int number);
KYRU_API int spddial_get_entry(int number, SpeedDialEntry *entry, PerdirContact *out);
KYRU_API int spddial_getnext_entry(int number, SpeedDialEntry *entry, PerdirContact *out);
KYRU_API int spddial_walk_list(int first, intptr_t word1, intptr_t word2, SpddialVisitor visitor);

/* The record file on flash. Flush writes every contact still marked for writing at once; the
 * status is the PerdirSyncState word (0 when the block cannot be attached), and 3 or less means
 * the directory is still loading. */
KYRU_API int perdir_flush_to_flash(void);
KYRU_API int gDir_get_status(void);

/* Exchange files: type 1 XML in "/var/log/perdir_xml.txt", type 2 CSV in "/var/log/perdir_rec.csv".
 * Export writes the path of the file written into `path` (at least PERDIR_EXPORT_PATH_SIZE bytes),
 * or "" when nothing was written. Import reads a ".csv" name as CSV and any other as XML; mode 1
 * removes every contact first, mode 2 replaces contacts of the same UUID, mode 3 merges; merge 2
 * also merges into a contact of the same names. It returns the number of contacts imported. */
#define PERDIR_EXPORT_XML 1
#define PERDIR_EXPORT_CSV 2
#define PERDIR_EXPORT_PATH_SIZE 32
KYRU_API void perdir_export(void);
KYRU_API int perdir_import(void);
KYRU_API void perdir_export_to_file(char *path, int type);
KYRU_API int perdir_import_from_file(const char *path, int mode, int merge);

KYRU_END_DECLS

#endif
