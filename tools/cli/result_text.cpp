/*
 * Turns a numeric result code into a short English sentence for the user. Codes with their own
 * text cover the CNC's own refusals, such as a missing file or a full store, and local or link
 * failures, such as a time-out or a cancel. Any other code becomes a line that shows the code in
 * hex.
 */
#include "result_text.h"

#include <cstdio>

namespace cli {

std::string resultText(int code)
{
    // Only the low 16 bits are compared, so 0x10008001 still gives "the CNC does not know this
    // command", and -1 masks to 0xFFFF and gives "unknown result 0xFFFF".
    switch (code & 0xFFFF) {
    case 0x0000: return "done";
    case 0x8001: return "the CNC does not know this command";
    case 0x8002: return "wrong data length";
    case 0x8003: return "wrong open mode";
    case 0x8004: return "wrong file path, or no such file";
    case 0x8005: return "the file cannot be opened or created on the CNC";
    case 0x8006: return "the CNC has no free file handle";
    case 0x8007: return "wrong file handle";
    // Both codes give the same text, so the user cannot tell a failed read from a failed write.
    case 0x8008:
    case 0x8009: return "file read or write error on the CNC";
    case 0x800A: return "closing the file or directory failed";
    case 0x800B: return "deleting the file failed";
    case 0x800C: return "not a directory";
    case 0x800D: return "a directory, not a file";
    case 0x800E: return "cannot read: the file is open for writing only";
    case 0x800F: return "cannot write: the file is open for reading only";
    case 0x8010: return "making the directory failed";
    case 0x8011: return "the file ended early or late";
    case 0x8012: return "the volume is not mounted";
    case 0x8014: return "reading the partition name failed";
    case 0x8016: return "reading the file attributes failed";
    case 0x8017: return "the CNC's access level forbids this file";
    case 0x8018: return "the file is in use";
    case 0x8019: return "formatting failed";
    case 0x801A: return "the CNC's mode or state forbids file transfer";
    case 0x801B: return "too many files on the CNC";
    case 0x801C: return "not enough storage on the CNC";
    case 0x801D: return "wrong file name format";
    case 0x801E: return "the CNC has reached its maximum number of connections";
    case 0x8100: return "no answer from the CNC (time-out)";
    case 0x8101: return "the send buffer is full";
    case 0x8102: return "the request could not be sent";
    case 0x8103: return "receive error";
    case 0x8104: return "the local file cannot be opened";
    case 0x8105: return "local file error";
    case 0x8106: return "writing the local file failed";
    case 0x8107: return "cancelled";
    case 0x8108: return "no connection to the CNC";
    case 0x8109: return "skipped";
    default: {
        char text[48];
        // After masking, the code has at most four hex digits, so the text is at most 21
        // characters and always fits the 48-byte buffer.
        std::snprintf(text, sizeof text, "unknown result 0x%04X", code & 0xFFFF);
        return text;
    }
    }
}

} // namespace cli
