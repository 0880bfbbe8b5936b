#pragma once

/* Brevix TFFC: the file-transfer service (service number 12). The computer
 * asks, the CNC answers, one request at a time per instance. Every function
 * that returns a result code returns it in the low 16 bits of an int: 0 is
 * success, 0x8001..0x801E come from the CNC, 0x81xx from the library.
 *
 * Requests run on the calling thread. Notifications reach the program through
 * the owner window given at registration (or the callbacks of
 * TFFC_SetMsgProcEx): 9024/1 on the receive thread (on the requesting
 * thread while it moves a file's blocks over UDP, reading the replies itself),
 * all others on the requesting thread. Buffers for reply data without a size argument must hold
 * TFFC_MAX_REPLY_DATA bytes. */

#include "brevix/comm_sock.h"

BREVIX_EXTERN_C_BEGIN

enum {
    TFFC_SERVICE = 12,
    TFFC_MAX_BLOCK = 1026,      /* largest read or write block */
    TFFC_MAX_DIR_READ = 1028,   /* largest directory read */
    TFFC_MAX_REPLY_DATA = 1028, /* largest reply data of an extended command */
    TFFC_MAX_EXT_DATA = 1030,   /* largest request data of extended and servo commands */
    TFFC_STATUS_RECORD = 52,    /* bytes of a file status record */
    TFFC_MODE_READ = 17,        /* open mode for receiving a CNC file */
    TFFC_MODE_WRITE = 26        /* open mode for sending to a CNC file */
};

/* Notifications (message numbers and wParam values). */
enum {
    TFFC_MSG_STATE = 9024,    /* wParam: one of TFFC_STATE_* */
    TFFC_MSG_ERROR = 9025,    /* wParam: result code; lParam: int[3] {code, 0, 0} */
    TFFC_MSG_PROGRESS = 9026, /* wParam: bytes of this file done; lParam: bytes of all done */
    TFFC_MSG_EXISTS = 9027,   /* lParam: CNC file name; answer 0 overwrite, 1 skip, else cancel */

    TFFC_STATE_QUEUED = 0,          /* lParam: class << 16 | command */
    TFFC_STATE_REPLY = 1,           /* lParam: reply byte 2 << 16 | reply byte 3 */
    TFFC_STATE_ENDED = 2,           /* lParam: command (servo: 210 << 16 | 62) */
    TFFC_STATE_TOTAL = 0x8000,      /* lParam: total bytes of the transfer (query) */
    TFFC_STATE_FILE_BEGIN = 0x8001, /* lParam: TffcFileEntry*; non-zero answer skips it */
    TFFC_STATE_FILE_DONE = 0x8002,  /* lParam: TffcFileEntry* (query) */
    TFFC_STATE_FILE_FAILED = 0x8003,/* lParam: TffcFileEntry* (query) */
    TFFC_STATE_REPEAT = 0x8004,     /* lParam: result code of the failed block */
    /* A file that did not arrive whole on a CNC, before its 0x8003: */
    TFFC_STATE_PARTIAL_REMOVED = 0x8005, /* lParam: TffcFileEntry*; deleted (query) */
    TFFC_STATE_PARTIAL_KEPT = 0x8006     /* lParam: TffcFileEntry*; deleting failed (query) */
};

/* Result codes produced by the library (the CNC's are 0x8001..0x801E). */
enum {
    TFFC_OK = 0,
    TFFC_E_UNKNOWN_COMMAND = 0x8001,
    TFFC_E_LENGTH = 0x8002,
    TFFC_E_PATH = 0x8004,
    TFFC_E_CLOSE = 0x800A,
    TFFC_E_END_OF_FILE = 0x8011,
    TFFC_E_NOT_MOUNTED = 0x8012,
    TFFC_E_TIMEOUT = 0x8100,
    TFFC_E_QUEUE = 0x8102,
    TFFC_E_LOCAL_OPEN = 0x8104,
    TFFC_E_LOCAL_WRITE = 0x8106,
    TFFC_E_CANCELLED = 0x8107,
    TFFC_E_NO_SERVICE = 0x8108,
    TFFC_E_SKIPPED = 0x8109
};

/* One file of a transfer list (524 bytes). */
typedef struct TffcFileEntry {
    char source[256];      /* local path when sending; CNC name otherwise */
    char destination[256]; /* CNC name when sending or transmitting; local path when receiving */
    uint32_t size;         /* bytes of the source; filled by the library when asked to measure */
    uint32_t userValue;    /* the caller's own, never read by the library */
    uint32_t direction;    /* set by the library: 1 towards a CNC, 0 from a CNC */
} TffcFileEntry;

/* A directory entry as the CNC sends it, in a 284-byte slot. */
typedef struct TffcDirEntry {
    uint32_t length;     /* bytes of the entry as sent */
    uint32_t attributes; /* a file when (attributes & 0x170000) == 0x100000 */
    uint32_t size;
    unsigned char reserved[12];
    char name[260];
} TffcDirEntry;

/* A CNC found by TFFC_GetDeviceSysInfoEx (40 bytes). */
typedef struct TffcDeviceInfo {
    char name[32];     /* the CNC's system name text */
    uint32_t type;     /* CNC system type */
    uint32_t ip;       /* IPv4 address of the CNC that answered, network byte order */
} TffcDeviceInfo;

/* A raw request for TFFC_TestEx. */
typedef struct TffcTestRequest {
    uint16_t sequence;
    uint8_t requestClass;
    uint8_t command;
    uint16_t words[6];
    uint32_t wordCount;  /* 0..6 */
    uint32_t dataLength;
    const void* data;    /* may be null */
} TffcTestRequest;

typedef struct TffcDirData TffcDirData;

/* Notification callback: (callback value, message, wParam, lParam) -> answer. */
typedef intptr_t (*TffcMsgProc)(void* value, unsigned message, uintptr_t wParam, intptr_t lParam);

/* ---- Service and settings ------------------------------------------------- */

/* Registers TFFC (service must be 12) addressing node dstMac. The owner
 * window is copied; null means none. 1 registered, 0 on failure. */
BREVIX_API int TFFC_RegisterEx(CommSockInstance* instance, unsigned char dstMac,
                               unsigned char service, const CommOwnerWindow* owner);
BREVIX_API int TFFC_Register(unsigned char dstMac, unsigned char service,
                             const CommOwnerWindow* owner);
/* Replaces the notify and query callbacks and their first argument. 0. */
BREVIX_API int TFFC_SetMsgProcEx(CommSockInstance* instance, TffcMsgProc notify,
                                 TffcMsgProc query, void* value);
BREVIX_API void TFFC_SetRetranTimesEx(CommSockInstance* instance, unsigned short times);
BREVIX_API void TFFC_SetRetranTimes(unsigned short times);
/* Block size of transfers: 1 when 64 <= size <= 1024, else 0 and unchanged. */
BREVIX_API int TFFC_SetTranDataLenEx(CommSockInstance* instance, unsigned short size);
BREVIX_API int TFFC_SetTranDataLen(unsigned short size);
BREVIX_API void TFFC_SetDesMacEx(CommSockInstance* instance, unsigned char dstMac);
BREVIX_API void TFFC_SetDesMac(unsigned char dstMac);
BREVIX_API void TFFC_SetSerPIDEx(CommSockInstance* instance, unsigned char service);
BREVIX_API void TFFC_SetSerPID(unsigned char service);
/* Wait times in ms: long (while formatting), normal, extended (command 63). */
BREVIX_API void TFFC_SetWaitTimeEx(CommSockInstance* instance, int longWait, int normalWait,
                                   int extendedWait);
BREVIX_API void TFFC_SetServoCtrlWaitTimeEx(CommSockInstance* instance, int servoWait);
/* 0: wait for the reply until the wait time passes (the default);
 * 1: one wait of the wait time, ended by the first reply of any kind. */
BREVIX_API void TFFC_SetWaitModeEx(CommSockInstance* instance, unsigned short mode);
/* Asks the running transfer to stop; it ends with 0x8107. Any thread. */
BREVIX_API void TFFC_CancelTranEx(CommSockInstance* instance);
BREVIX_API void TFFC_CancelTran(void);
/* Queues a link test (extended sub-code 1); no reply is awaited. */
BREVIX_API int TFFC_SendTestLinkCmdEx(CommSockInstance* instance);
BREVIX_API int TFFC_SendTestLinkCmd(void);
/* Sends a raw request and copies the reply payload (from its sequence
 * number on) into out, cut to outSize. Returns the bytes copied, 0 on failure. */
BREVIX_API int TFFC_TestEx(CommSockInstance* instance, const TffcTestRequest* request, void* out,
                           int outSize);
BREVIX_API int TFFC_Test(const TffcTestRequest* request, void* out, int outSize);

/* ---- Files on the CNC ----------------------------------------------------- */

BREVIX_API int TFFC_OpenFileEx(CommSockInstance* instance, const char* name, int mode,
                               unsigned short* handle);
/* Reads *length bytes (at most 1026) at *offset; on any reply *length and
 * *offset are set from it. 0x8011 at the end of the file. */
BREVIX_API int TFFC_ReadFileEx(CommSockInstance* instance, int handle, uint32_t* offset,
                               void* buffer, unsigned short* length);
BREVIX_API int TFFC_WriteFileEx(CommSockInstance* instance, int handle, uint32_t* offset,
                                const void* data, unsigned short* length);
/* 0x800A for every refusal of the CNC. */
BREVIX_API int TFFC_CloseFileEx(CommSockInstance* instance, int handle);
BREVIX_API int TFFC_DeleteFileEx(CommSockInstance* instance, const char* name);
/* record: TFFC_STATUS_RECORD bytes; the file size is the u32 at offset 28. */
BREVIX_API int TFFC_FileStatEx(CommSockInstance* instance, const char* name, void* record);
BREVIX_API int TFFC_CloseAllEx(CommSockInstance* instance, int value);
/* Status of the file, mounting the volume once if it is not mounted. */
BREVIX_API int TFFC_GetRemoteFileSizeEx(CommSockInstance* instance, const char* name,
                                        uint32_t* size);
/* 1 and the size (low 32 bits) when the local file can be opened, else 0. */
BREVIX_API int TFFC_GetLocalFileSize(const char* path, uint32_t* size);

BREVIX_API int TFFC_OpenFile(const char* name, int mode, unsigned short* handle);
BREVIX_API int TFFC_ReadFile(int handle, uint32_t* offset, void* buffer, unsigned short* length);
BREVIX_API int TFFC_WriteFile(int handle, uint32_t* offset, const void* data,
                              unsigned short* length);
BREVIX_API int TFFC_CloseFile(int handle);
BREVIX_API int TFFC_DeleteFile(const char* name);
BREVIX_API int TFFC_FileStat(const char* name, void* record);
BREVIX_API int TFFC_CloseAll(int value);
BREVIX_API int TFFC_GetRemoteFileSize(const char* name, uint32_t* size);

/* ---- Directories and volumes ---------------------------------------------- */

BREVIX_API int TFFC_OpenDirEx(CommSockInstance* instance, const char* name, int flags,
                              unsigned short* handle);
BREVIX_API int TFFC_CloseDirEx(CommSockInstance* instance, int handle);
/* Reads up to *bytes (at most 1028) of entries into buffer (room for *bytes);
 * sets *bytes and *count from the reply. */
BREVIX_API int TFFC_ReadDirEx(CommSockInstance* instance, int handle, void* buffer,
                              unsigned short* bytes, unsigned short* count);
BREVIX_API int TFFC_MkDirEx(CommSockInstance* instance, const char* name, int value);
BREVIX_API int TFFC_RmDirEx(CommSockInstance* instance, const char* name, int value);
/* buffer: room for *length bytes, at most TFFC_MAX_REPLY_DATA. */
BREVIX_API int TFFC_GetPatitionEx(CommSockInstance* instance, void* buffer,
                                  unsigned short* length);
BREVIX_API int TFFC_MountEx(CommSockInstance* instance, const char* volume);
BREVIX_API int TFFC_UnmountEx(CommSockInstance* instance, const char* volume);
/* Waits the long wait time. */
BREVIX_API int TFFC_FormatEx(CommSockInstance* instance, const char* volume);
/* The entry behind `entry` (its address plus its length), or null for null. */
BREVIX_API const void* TFFC_GetNextDir(const void* entry);
/* Lists a directory into up to `slots` entries; their number, or -1. */
BREVIX_API int TFFC_GetDirDataEx(CommSockInstance* instance, const char* dir,
                                 TffcDirEntry* entries, int slots);
/* A listing handed out one entry per TFFC_ReadDirDataEx: 1 while entries come. */
BREVIX_API TffcDirData* TFFC_OpenDirDataHandleEx(CommSockInstance* instance, const char* dir);
BREVIX_API int TFFC_ReadDirDataEx(CommSockInstance* instance, TffcDirData* handle,
                                  TffcDirEntry* entry);
BREVIX_API void TFFC_CloseDirDataHandleEx(CommSockInstance* instance, TffcDirData* handle);

BREVIX_API int TFFC_OpenDir(const char* name, int flags, unsigned short* handle);
BREVIX_API int TFFC_CloseDir(int handle);
BREVIX_API int TFFC_ReadDir(int handle, void* buffer, unsigned short* bytes,
                            unsigned short* count);
BREVIX_API int TFFC_MkDir(const char* name, int value);
BREVIX_API int TFFC_RmDir(const char* name, int value);
BREVIX_API int TFFC_GetPatition(void* buffer, unsigned short* length);
BREVIX_API int TFFC_Mount(const char* volume);
BREVIX_API int TFFC_Unmount(const char* volume);
BREVIX_API int TFFC_Format(const char* volume);
BREVIX_API int TFFC_GetDirData(const char* dir, TffcDirEntry* entries, int slots);
BREVIX_API TffcDirData* TFFC_OpenDirDataHandle(const char* dir);
BREVIX_API int TFFC_ReadDirData(TffcDirData* handle, TffcDirEntry* entry);
BREVIX_API void TFFC_CloseDirDataHandle(TffcDirData* handle);

/* ---- Whole files ----------------------------------------------------------- *
 * A file that fails or is cancelled after the CNC opened it for writing is
 * deleted from that CNC (its earlier copy was emptied by the opening), and
 * 9024/0x8005 or, when the delete fails, 0x8006 tells so. A process that is
 * killed meanwhile cannot delete it.
 * A received file stays in a hidden partial file of a new, unique name
 * beside its path (".NAME.<random>.part") until all of it arrived; then it
 * takes the path's name, else it goes. A CNC that sends more than the size
 * measured before the file was opened is not followed: the file fails with
 * 0x8011 after one block more, whose end the last 9026 gives. */

BREVIX_API int TFFC_SendFileEx(CommSockInstance* instance, const char* localPath,
                               const char* cncName);
BREVIX_API int TFFC_SendFile(const char* localPath, const char* cncName);
/* measure: non-zero lets the library fill each entry's size. */
BREVIX_API int TFFC_SendFilesEx(CommSockInstance* instance, TffcFileEntry* entries, int count,
                                int measure);
BREVIX_API int TFFC_SendFiles(TffcFileEntry* entries, int count, int measure);
/* The local file appears under its name only when the whole file arrived. */
BREVIX_API int TFFC_ReceiveFileEx(CommSockInstance* instance, const char* cncName,
                                  const char* localPath);
BREVIX_API int TFFC_ReceiveFile(const char* cncName, const char* localPath);
BREVIX_API int TFFC_ReceiveFilesEx(CommSockInstance* instance, TffcFileEntry* entries, int count,
                                   int measure);
BREVIX_API int TFFC_ReceiveFiles(TffcFileEntry* entries, int count, int measure);
BREVIX_API int TFFC_CncTransmitFileEx(CommSockInstance* source, const char* sourceName,
                                      CommSockInstance* destination, const char* destinationName);
BREVIX_API int TFFC_CncTransmitFilesEx(CommSockInstance* source, CommSockInstance* destination,
                                       TffcFileEntry* entries, int count, int measure);

/* ---- CNC information and control ------------------------------------------ */

BREVIX_API int TFFC_GetVersionEx(CommSockInstance* instance, void* buffer);
/* buffer: u32 system type, then the system name text. */
BREVIX_API int TFFC_GetCncSysInfoEx(CommSockInstance* instance, void* buffer);
BREVIX_API int TFFC_GetRunSorletEx(CommSockInstance* instance, int channel, void* buffer);
BREVIX_API int TFFC_GetEditSorletEx(CommSockInstance* instance, int channel, void* buffer);
BREVIX_API int TFFC_GetRunLdFileEx(CommSockInstance* instance, void* buffer);
/* kind 0..3; another kind gives 0x8001 and sends nothing. */
BREVIX_API int TFFC_UpdateFileEx(CommSockInstance* instance, int kind, void* buffer);
BREVIX_API int TFFC_GetCncSysHWInfoEx(CommSockInstance* instance, void* buffer);
BREVIX_API int TFFC_ReloadPlcParamEx(CommSockInstance* instance);
BREVIX_API int TFFC_RequestResartPlcEx(CommSockInstance* instance);
BREVIX_API int TFFC_GetResartPlcStateEx(CommSockInstance* instance, void* buffer);
BREVIX_API int TFFC_GetProgramRunStateEx(CommSockInstance* instance, void* buffer);
BREVIX_API int TFFC_GetPartResSizeEx(CommSockInstance* instance, const char* name, void* buffer);
BREVIX_API int TFFC_RequestImgUpgradeEx(CommSockInstance* instance);
BREVIX_API int TFFC_GetImgUpgradeStateEx(CommSockInstance* instance, void* buffer);
BREVIX_API int TFFC_ReadServoNOEx(CommSockInstance* instance, void* buffer);
BREVIX_API int TFFC_WriteServoNOEx(CommSockInstance* instance, char* text);
BREVIX_API int TFFC_ReadMotorNOEx(CommSockInstance* instance, void* buffer);
BREVIX_API int TFFC_WriteMotorNOEx(CommSockInstance* instance, char* text);
/* Servo control (command 62, class 210): data of *length bytes (at most
 * 1030) goes out; the reply data comes back into buffer and *length. */
BREVIX_API int TFFC_ServoCtrl(CommSockInstance* instance, int operation, void* buffer,
                              unsigned short* length);
/* Asks every CNC that hears the request (a UDP device with a broadcast CNC
 * address) for its system information for 5 s; fills up to `count` records,
 * one per answering address, whose name contains `filter` (null: any).
 * Returns the records filled. */
BREVIX_API int TFFC_GetDeviceSysInfoEx(CommSockInstance* instance, TffcDeviceInfo* records,
                                       int count, const char* filter);

BREVIX_API int TFFC_GetVersion(void* buffer);
BREVIX_API int TFFC_GetPatition(void* buffer, unsigned short* length);
BREVIX_API int TFFC_GetCncSysInfo(void* buffer);
BREVIX_API int TFFC_GetCncSysHWInfo(void* buffer);
BREVIX_API int TFFC_GetRunSorlet(int channel, void* buffer);
/* Runs sub-code 17 (the running program), as TFFC_GetRunSorlet does. */
BREVIX_API int TFFC_GetEditSorlet(int channel, void* buffer);
BREVIX_API int TFFC_GetRunLdFile(void* buffer);
BREVIX_API int TFFC_GetPartResSize(const char* name, void* buffer);
BREVIX_API int TFFC_RequestImgUpgrade(void);
BREVIX_API int TFFC_GetImgUpgradeState(void* buffer);
BREVIX_API int TFFC_ReadServoNO(void* buffer);
BREVIX_API int TFFC_WriteServoNO(char* text);
BREVIX_API int TFFC_ReadMotorNO(void* buffer);
BREVIX_API int TFFC_WriteMotorNO(char* text);
BREVIX_API int TFFC_GetDeviceSysInfo(TffcDeviceInfo* records, int count, const char* filter);

BREVIX_EXTERN_C_END
