/*
 * 32-bit handles for in-process objects carried in 32-bit frame words (the GUI queue's
 * code-and-pointer messages). A handle is a slot index plus a generation tag; the receiver takes
 * the object back with the kind it expects. A handle that is stale, of another kind, or came from
 * another process is refused (null), so a forged word can never become a pointer.
 */
#pragma once
#include <cstdint>

/* 0 is never a valid handle. Returns 0 when the table is full or p is null. */
uint32_t kyru_handle_put(void *p, uint8_t kind);
/* Takes the object out of the table: the caller owns it from now on. */
void *kyru_handle_take(uint32_t handle, uint8_t kind);
/* Looks without taking. */
void *kyru_handle_peek(uint32_t handle, uint8_t kind);
/* Objects still in the table (for tests and leak checks). */
unsigned kyru_handle_live();
