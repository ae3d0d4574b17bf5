/*
 * Sockets and addresses: the task-style socket calls the HTTP client uses, dotted-text IPv4
 * addresses (with an optional port), the type-of-service byte of a waiting datagram, a fixed-point
 * number formatter, and entry points of older network services that are kept for their callers
 * but do nothing any more.
 */
#ifndef KYRU_NETUTIL_H
#define KYRU_NETUTIL_H

#include <stdint.h>

#include "kyru/export.h"

KYRU_BEGIN_DECLS

/* Result of NU_Select when nothing became ready in time. */
#define NU_NO_DATA_TIMEOUT (-47)
/* NU_Fcntl's command for setting the descriptor's flags. */
#define NU_SETFLAG 1

/* The address given to NU_Connect: port and address in host order. */
typedef struct NuSocketAddr {
    int16_t family;
    uint16_t port;
    uint32_t address;
} NuSocketAddr;

/* A set of descriptors for NU_Select: descriptor n is bit n % 32 of word n / 32. */
#define NU_SET_WORDS 32
#define NU_SET_SIZE (NU_SET_WORDS * 32)
typedef struct NuSocketSet {
    uint32_t words[NU_SET_WORDS];
} NuSocketSet;

KYRU_API int NU_Socket(int16_t family, int16_t type, int16_t protocol);
KYRU_API int NU_Connect(int16_t socket, const NuSocketAddr *address);
KYRU_API int NU_Send(int16_t socket, const char *data, int16_t length, int16_t flags);
KYRU_API int NU_Recv(int16_t socket, char *buffer, int16_t size, int16_t flags);
/* 0 when a descriptor is ready (the sets then hold the ready ones), NU_NO_DATA_TIMEOUT, or -1. */
KYRU_API int NU_Select(int16_t count, NuSocketSet *read, NuSocketSet *write, NuSocketSet *except, int ticks);
KYRU_API int NU_Close_Socket(int16_t socket);
KYRU_API int NU_Is_Connected(int16_t socket);
KYRU_API int NU_Fcntl(int16_t descriptor, int16_t command);
KYRU_API int NU_SetFlag_Nonblocking(int descriptor);
KYRU_API int NU_SetFlag_Blocking(int descriptor);
KYRU_API void NU_FD_Init(NuSocketSet *set);
KYRU_API void NU_FD_Set(int n, NuSocketSet *set);
KYRU_API int NU_FD_Check(int n, const NuSocketSet *set);
KYRU_API int NU_Push(int16_t socket);

/* Dotted text to address bytes (network order; with count 5 two more bytes of port, high first).
 * 1, or 0 on failure. */
KYRU_API int StringToIpAddr_(unsigned char *bytes, const char *text, int count);
KYRU_API int StringToIpAddr(unsigned char *bytes, const char *text);
KYRU_API int URL2Ip(const char *text, unsigned char *bytes);
/* Address bytes to dotted text; the text needs room for 22 bytes. Returns the length of the last
 * number written. */
KYRU_API int IpAddrToString_(const unsigned char *bytes, char *text, int count);
KYRU_API int IpAddrToString(const unsigned char *bytes, char *text);
KYRU_API int HostIpAddrToString(uint32_t address, char *text);
KYRU_API void getIpAndPort(const unsigned char *record, unsigned char *address, unsigned char *port);
/* Base 10 only; the text needs room for 7 bytes. */
KYRU_API char *itoa(int value, char *text, int base);
KYRU_API int ipcheck(void);

/* The type-of-service byte of the next datagram waiting on the socket, which stays waiting;
 * -1 without one in the datagram or when it cannot be asked for, -2 when no datagram came. */
KYRU_API int getDSCPValue(int socket);

/* "whole.dddd" of numerator / denominator, the decimals cut. Returns buffer. */
KYRU_API char *formatFloatValue(char *buffer, int size, unsigned int numerator, unsigned int denominator);

/* Older network services: kept for their callers, they do nothing. */
KYRU_API void tftpCloseSource(int source);
KYRU_API void NU_Dhcp_Release(void);
KYRU_API int tftpGet(const char *path, char *buffer, int size, int source);
KYRU_API int tftpSetSource(uint32_t address, int port);

KYRU_END_DECLS

#endif
