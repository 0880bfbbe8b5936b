#pragma once

/* Halvern, the serial-modem transfer library: files and DNC for CNC models
 * that do not speak TFFC, over a serial line. The wire protocol is described
 * in halvern/PROTOCOL.md.
 *
 * All functions are called from the owner's thread. Transfers run on a
 * worker thread of the library and report through the owner window given to
 * Halvern_Init: posted messages, and two questions asked with send() from the
 * worker thread (3137, and 3134 event 35), which wait for the owner's answer.
 * No function throws; failures are return values. */

#include "brevix/comm_sock.h"

#include <stddef.h>
#include <stdint.h>

/* On Windows the library is a DLL: exported when it is built, imported by
 * the programs that use it (HALVERN_STATIC: resolved when linking, as the
 * suite's own programs do). */
#if defined(_WIN32)
#if defined(HALVERN_BUILDING_LIBRARY)
#define HALVERN_API __declspec(dllexport)
#elif defined(HALVERN_STATIC)
#define HALVERN_API
#else
#define HALVERN_API __declspec(dllimport)
#endif
#elif defined(HALVERN_BUILDING_LIBRARY)
#define HALVERN_API __attribute__((visibility("default")))
#else
#define HALVERN_API
#endif

BREVIX_EXTERN_C_BEGIN

/* ---- Messages to the owner window (message, wParam, lParam) ---------------
 * 3037 error: code, severity (0 retrying, 1-3 fatal, 4 status only).
 * 3038 bytes moved: count, 0.
 * 3124 a file starts: file number from 1, const HalvernFileStart*.
 * 3134 event: kind, value (kinds below).
 * 3137 the CNC has the file (sent, not posted): 0, CNC name; answer 7
 *      overwrite, 6 skip.
 * 3144 DNC status: 1 send the next line, 2 the CNC cancelled, 3 notice,
 *      4 the CNC stopped after too many errors. */
enum {
    HALVERN_MSG_ERROR = 3037,
    HALVERN_MSG_BYTES = 3038,
    HALVERN_MSG_FILE_START = 3124,
    HALVERN_MSG_EVENT = 3134,
    HALVERN_MSG_CNC_FILE_EXISTS = 3137,
    HALVERN_MSG_DNC_STATUS = 3144
};

/* Kinds of message 3134. Event 35 is sent, not posted: its value is the
 * 261-byte buffer holding the local path; the owner empties it to skip.
 * Calls that wait for the line (connect, list, delete, disconnect, DNC start
 * and close) pump the owner's window every 20 ms while they wait. */
enum {
    HALVERN_EVENT_TOTAL_BYTES = 5,
    HALVERN_EVENT_PHASE = 8, /* 1 file command, 2 file data out, 3 command, 4 file data in */
    HALVERN_EVENT_CNC_BUSY = 9,
    HALVERN_EVENT_RESUMED = 11,
    HALVERN_EVENT_PAUSED = 12,
    HALVERN_EVENT_SEND_DONE = 19,
    HALVERN_EVENT_RECEIVE_DONE = 20,
    HALVERN_EVENT_READY = 25,
    HALVERN_EVENT_LOCAL_FILE_EXISTS = 35
};

/* Error codes of message 3037. */
enum {
    HALVERN_ERR_CHECKSUM = 1,        /* a damaged frame came in (severity 0) */
    HALVERN_ERR_LOCAL_READ = 6,      /* the local file cannot be read */
    HALVERN_ERR_LOCAL_WRITE = 7,     /* the local file cannot be written */
    HALVERN_ERR_LOCAL_NAME = 8,      /* no safe local name for a CNC file (severity 4) */
    HALVERN_ERR_CNC_FILE = 9,        /* the CNC has no such file or cannot store it */
    HALVERN_ERR_TOO_MANY = 10,       /* retries used up: the line is dead (severity 2) */
    HALVERN_ERR_TIMEOUT = 12,        /* no answer in time (severity 0 while retrying) */
    HALVERN_ERR_CNC_CANCELLED = 13,  /* the CNC ended the transfer */
    HALVERN_ERR_UNKNOWN_REPLY = 19,  /* an answer that does not fit the request */
    HALVERN_ERR_READ_ONLY = 20,      /* the CNC forbids changing file data (fatal) */
    HALVERN_ERR_BAD_FORMAT = 21,     /* the CNC does not know the file's format */
    HALVERN_ERR_NOT_PERMITTED = 22   /* the CNC's access level forbids this file (fatal) */
};

/* File descriptor exchanged with the library. On a 32-bit build it is the
 * 32-byte record with the pointers at 0, 4 and 8, area at 12, class at 13,
 * size at 16, the two bytes 1, 1 at 20 and 21, the overwrite word at 24 and
 * a zero word at 28; on a 64-bit build the pointers widen. Each buffer holds
 * 261 bytes.
 *   send:    first = local path, second = CNC name, third = empty
 *   receive: first = CNC name, second = local target path, third = target folder
 *   list:    first receives the CNC name
 *   delete:  first = CNC name, second and third null */
typedef struct ModemFileDesc {
    char* first;
    char* second;
    char* third;
    uint8_t area;      /* file-area number */
    uint8_t fileClass; /* 32 extension CNC, 4 BIN, else 1 */
    uint8_t reserved14[2];
    uint32_t size;     /* bytes */
    uint8_t one20;     /* 1 */
    uint8_t one21;     /* 1 */
    uint8_t reserved22[2];
    uint32_t overwrite; /* 256: overwrite on the CNC without asking */
    uint32_t reserved28;
} ModemFileDesc;

#define HALVERN_PATH_BUFFER 261
#define HALVERN_OVERWRITE 256

/* The record of message 3124, valid until the link is closed. */
typedef struct HalvernFileStart {
    uint32_t size;      /* 0: bytes of the file */
    uint32_t reserved4;
    uint32_t area;      /* 8: the file's area number */
    uint8_t reserved12[16];
    const char* localPath; /* 28 on a 32-bit build */
} HalvernFileStart;

typedef struct HalvernFileList HalvernFileList;

/* Sets the owner window (copied; null: no window). Returns 1. */
HALVERN_API int Halvern_Init(const CommOwnerWindow* window);

/* Port number and mode text "%u,n,8,1". Returns 1, or 0 when the mode text
 * is not valid. */
HALVERN_API int Halvern_SetPort(int port, const char* mode);

/* Maps port number n (1..1024) to a device path (a USB adapter, a pty for
 * tests); an empty or null path removes the mapping. Without one, port n is
 * /dev/ttyS<n-1>. Returns 1, or 0 for a port number out of range. */
HALVERN_API int Halvern_SetPortPath(int port, const char* path);

/* Opens the port and greets the CNC: 0 connected, 1 the port does not open,
 * 2 no answer from the CNC. */
HALVERN_API int Halvern_Connect(void);

/* Takes the master role; event 25 is posted when the CNC agrees. Returns 1
 * when asked, 0 when not connected. */
HALVERN_API int Halvern_IamMaster(void);

/* Start a transfer on the worker thread; it reports by messages and ends with
 * event 19 (send) or 20 (receive), a fatal 3037 or a cancel. Returns 0 when
 * started, non-zero when not connected, busy, or the arguments are invalid. */
HALVERN_API int Halvern_SendFiles(const ModemFileDesc* files, int count);
HALVERN_API int Halvern_ReceiveFiles(const ModemFileDesc* files, int count);

/* Deletes the files on the CNC and waits: 0 all deleted, non-zero failed. */
HALVERN_API int Halvern_DelCncFiles(const ModemFileDesc* files, int count);

/* Stops the running transfer; a file half received is removed. */
HALVERN_API void Halvern_CancelFileTrans(void);

/* Ends the link and closes the port: 0, or non-zero when the CNC did not
 * acknowledge the disconnect. */
HALVERN_API int Halvern_DisConnectAndClose(void);

/* The files of an area, or null when the listing failed. */
HALVERN_API HalvernFileList* Halvern_GetPartFileList(uint8_t area);
HALVERN_API int Halvern_GetFileListSize(const HalvernFileList* list);
/* Fills the name into the first buffer (261 bytes) and the size. 1, or 0
 * when the index is out of range. */
HALVERN_API int Halvern_GetFileInfoAt(const HalvernFileList* list, int index, ModemFileDesc* file);
HALVERN_API void Halvern_FreeFileList(HalvernFileList* list);

/* DNC by lines. Start opens the port set by Halvern_SetPort: non-zero when
 * DNC runs; status 1 then asks for each line. Position: 0 first, 1 middle,
 * 2 last. SendData returns 1 when the line was taken. */
HALVERN_API int Halvern_NdncStart(void);
HALVERN_API int Halvern_NdncSendData(const char* text, int length, int position);
HALVERN_API void Halvern_NdncClose(void);

/* Tuning: how long to wait for each answer beyond the line time, how many
 * times to repeat a request before giving up (0: never), and how often to ask
 * a busy CNC again. A wait <= 0 or a negative count keeps the current
 * setting (1000 ms, 5, 200 ms). */
HALVERN_API void Halvern_SetTiming(int replyTimeoutMs, int retries, int busyPollMs);

BREVIX_EXTERN_C_END
