#pragma once

/* Brevix remote keys: single key events (service 13) and machine-keyboard
 * panel data with the lamp state the CNC reports (service 14). No
 * acknowledgement, repeat or time-out; they use the instance's device. */

#include "brevix/comm_sock.h"

BREVIX_EXTERN_C_BEGIN

/* 1 registered; 0 when registered already or the service table is full. */
BREVIX_API int KB_RegisterEx(CommSockInstance* instance);
/* Sends the low bytes of both values. The core's result: 0 handed over, -1. */
BREVIX_API int KB_SendKeyEx(CommSockInstance* instance, int first, int second);
BREVIX_API int MKB_RegisterEx(CommSockInstance* instance);
/* Sends 8 data bytes and a 32-bit value. The core's result. */
BREVIX_API int MKB_SendDataEx(CommSockInstance* instance, const void* data8, uint32_t value);
/* Copies the 8-byte lamp state last reported by the CNC (zeros before any). */
BREVIX_API void MKB_GetLedStateEx(CommSockInstance* instance, void* out8);

BREVIX_API int KB_Register(void);
BREVIX_API int KB_SendKey(int first, int second);
BREVIX_API int MKB_Register(void);
BREVIX_API int MKB_SendData(const void* data8, uint32_t value);
BREVIX_API void MKB_GetLedState(void* out8);

BREVIX_EXTERN_C_END
