/*
 * The directory's exchange formats as the importers, exporters and their tests see them. The
 * importers take the file's bytes; everything runs with the block's semaphore held.
 */
#pragma once
#include "lib/directory/directory_private.h"

#include <cstddef>
#include <string>

/* PerdirXmlFormat and PerdirCsvFormat, in "/var/log/". */
constexpr const char *kPerdirXmlFile = "/var/log/perdir_xml.txt";
constexpr const char *kPerdirCsvFile = "/var/log/perdir_rec.csv";
/* An exchange file larger than this is not one of ours: the rest is not read. */
constexpr size_t kPerdirImportLimit = 1 << 20;
constexpr size_t kPerdirXmlFieldSize = 400;
constexpr size_t kPerdirCsvFieldLimit = 255;
constexpr int kPerdirCsvMaxFields = 256;

extern "C" {
int perdir_filename_with_ext(const char *name, const char *extension);
int perdir_import_new_rec(PerdirBlock *block, PerdirContact *record, int mode, int merge);
}

/* Imports every complete record of the text; the count of records that gave an item id. */
int perdir_xml_import(PerdirBlock *block, const char *data, size_t size, int mode, int merge);
int perdir_csv_import(PerdirBlock *block, const char *data, size_t size, int mode, int merge);
/* The whole exchange file for the contacts of name list 0. */
std::string perdir_xml_export_text(const PerdirBlock *block);
std::string perdir_csv_export_text(const PerdirBlock *block);

/* Text for XML output (references for what the format needs and for every byte outside ASCII),
 * at most limit - 1 bytes; and back from XML text into at most limit - 1 bytes. */
std::string perdir_strcpy_to_xml_text_format(std::string_view text, size_t limit);
std::string perdir_strcpy_from_xml_str(std::string_view text, size_t limit);
