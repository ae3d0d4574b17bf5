/* Marks the functions libkyru exports; everything else in the library is hidden. */
#ifndef KYRU_EXPORT_H
#define KYRU_EXPORT_H
#define KYRU_API __attribute__((visibility("default")))
#ifdef __cplusplus
#define KYRU_BEGIN_DECLS extern "C" {
#define KYRU_END_DECLS }
#else
#define KYRU_BEGIN_DECLS
#define KYRU_END_DECLS
#endif
#endif
