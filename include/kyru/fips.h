/*
 * FIPS status and test vectors: the two one-byte flags, shared by every process, that say whether
 * the crypto modules run in FIPS mode and how their known-answer self-tests ended; and the reader
 * and parser of a test-vector file (tag=value lines) for the process that runs the tests.
 */
#ifndef KYRU_FIPS_H
#define KYRU_FIPS_H

#include "kyru/export.h"

KYRU_BEGIN_DECLS

/* The flags' values that mean something; readers fold the others to the second value. */
#define FIPS_MODE_ON 7
#define FIPS_MODE_OFF 1
#define FIPS_TEST_PASSED 2
#define FIPS_TEST_NOT_PASSED 5
#define FIPS_TEST_UNKNOWN 0

/* The fields of the last parsed test-vector file: each points into the parsed text, or is null. */
typedef struct FipsTestData {
    char *library;
    char *test;
    char *testType;
    char *key;
    char *key1;
    char *key2;
    char *key3;
    char *iv;
    char *plainText;
    char *cipherText;
    char *message;
    char *seed;
} FipsTestData;

KYRU_API extern FipsTestData fipsTestData;

KYRU_API int getFIPSModeStatus(void);
KYRU_API void setFIPSModeStatus(int status);
KYRU_API int getFIPSTestStatus(void);
KYRU_API void setFIPSTestStatus(int status);

/* The whole file as a zero-terminated text the caller frees; the count read, or -1 and none. */
KYRU_API int readFIPSTestFile(const char *path, char **text);
/* Fills fipsTestData from the text, which it cuts in place; 0. */
KYRU_API int parseFIPSTestFile(char *text);
/* Cuts one trailing tab, line feed or carriage return at text[length - 1]. */
KYRU_API void stripInput(char *text, int length);

KYRU_END_DECLS

#endif
