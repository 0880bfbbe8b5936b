/*
 * Gives Windows access to the entries of one open folder by single names, so that every open,
 * create, list, rename and delete stays inside that folder. RootedDir::open is the only step that
 * takes a whole path; folder, again and openFile then yield further RootedDir and RootedFile
 * objects built on the handle it holds. Each object owns one handle kept as an integer, with -1
 * meaning none; a move hands that handle over and leaves -1 behind. Failures come back as errno
 * values through an int out parameter, and NT status codes are turned into errno values by
 * errnoFromStatus.
 */
#include "platform/rooted_dir.h"

#include "rooted_name.h"

#include "win32_support.h"

#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

// Each name is opened relative to the folder's handle (NtCreateFile with a
// root directory, the Windows form of openat) and with
// FILE_OPEN_REPARSE_POINT, so that a link, a junction or any other reparse
// point is opened itself, never followed; what turns out to be one is
// refused. Files and folders are opened sharing read, write and delete, as
// elsewhere an open file stands in nobody's way.

namespace platform {
namespace {

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The rights that open, again and folder ask for on a folder. Listing, entering and adding entries
// are all needed later, so asking for them up front makes a folder without those rights fail at
// once.
constexpr ACCESS_MASK kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY |
    FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// NTSTATUS values whose Win32 error loses what they tell.
constexpr NTSTATUS kFileIsADirectory = static_cast<NTSTATUS>(0xC00000BAL);
constexpr NTSTATUS kDeletePending = static_cast<NTSTATUS>(0xC0000056L);
constexpr NTSTATUS kNotADirectory = static_cast<NTSTATUS>(0xC0000103L);
// Unlike the other three codes, these two are never turned into errno values; openFile compares
// against them directly to drive its open-or-create retry.
constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035L);
constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034L);

// FileDispositionInfoEx (Windows 10 1709), which the headers declare only
// for builds that require that version.
constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// Handles are stored as std::intptr_t. -1 is the value INVALID_HANDLE_VALUE has as an integer, so
// "no handle" matches the value the system returns on failure.
HANDLE handleOf(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// The field is set to -1 before the handle is closed, so a second call does nothing. A failed
// close is ignored, because destructors and move assignment have no way to report it.
void closeQuietly(std::intptr_t& handle)
{
    if (handle != -1)
        ::CloseHandle(handleOf(std::exchange(handle, -1)));
}

// Three codes are mapped directly because their Win32 error would lose what they say. A name whose
// deletion is pending counts as already gone (ENOENT). Every other code is translated to a Win32
// error and then to an errno value.
int errnoFromStatus(NTSTATUS status)
{
    switch (status) {
    case kFileIsADirectory: return EISDIR;
    case kDeletePending: return ENOENT;
    case kNotADirectory: return ENOTDIR;
    default: return detail::errnoFromWin32(::RtlNtStatusToDosError(status));
    }
}

// Rejects both separators, so "a/b" and "a\\b" both fail, and "", "." and ".." fail as well; each
// public method then reports EINVAL.
bool validName(const std::string& name)
{
    return detail::isOneName(name, "/\\");
}

// Opens `name` in the folder `dir`, never following a reparse point.
NTSTATUS openAt(HANDLE dir, const std::string& name, ACCESS_MASK access, ULONG disposition,
                ULONG options, HANDLE& out)
{
    // Gives out a known value on failure; callers only use it when the returned status is not
    // negative.
    out = INVALID_HANDLE_VALUE;
    std::wstring wide = detail::widen(name);
    UNICODE_STRING text;
    text.Buffer = wide.data();
    // UNICODE_STRING lengths are in bytes and leave out any terminator, so "abc" gives 6.
    text.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    // Passing dir as the root directory makes the name relative to the folder's handle instead of
    // to a path. OBJ_CASE_INSENSITIVE makes the lookup ignore case.
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, dir, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE h = nullptr;
    // SYNCHRONIZE together with FILE_SYNCHRONOUS_IO_NONALERT makes the handle synchronous. As a
    // result, ReadFile and WriteFile calls made with an OVERLAPPED offset in RootedFile finish
    // before they return.
    const NTSTATUS status =
        ::NtCreateFile(&h, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                       kShareAll, disposition,
                       options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    // Any status that is not negative counts as success (the NT_SUCCESS rule), including
    // informational ones.
    if (status >= 0)
        out = h;
    return status;
}

// Returns false when the attributes cannot be read, so callers accept a handle that cannot be
// queried.
bool isReparsePoint(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION by{};
    return ::GetFileInformationByHandle(h, &by) &&
           (by.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::int64_t unixNs(const FILETIME& t)
{
    constexpr std::int64_t kEpochOffset = 116444736000000000LL; // 1601 to 1970 in 100 ns
    const auto ticks =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(t.dwHighDateTime) << 32 |
                                  t.dwLowDateTime);
    // FILETIME counts 100 ns ticks from 1601. A value exactly equal to the offset gives 0, and one
    // tick more gives 100. Times before 1970 come out negative.
    return (ticks - kEpochOffset) * 100;
}

// Marks the open file or folder for deletion: at once where the system can
// (POSIX semantics), else when the last handle to it closes.
bool deleteOpen(HANDLE h, int& error)
{
    // POSIX semantics make the name vanish at once, even while other handles are still open. If
    // the system rejects this class, the plain disposition is tried next; only that second call's
    // failure sets error.
    FILE_DISPOSITION_INFO_EX ex{};
    ex.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS;
    if (::SetFileInformationByHandle(h, kDispositionInfoEx, &ex, sizeof ex))
        return true;
    FILE_DISPOSITION_INFO plain{};
    plain.DeleteFile = TRUE;
    if (::SetFileInformationByHandle(h, FileDispositionInfo, &plain, sizeof plain))
        return true;
    error = detail::errnoFromWin32(::GetLastError());
    return false;
}

} // namespace

RootedFile::~RootedFile() { closeQuietly(m_handle); }

RootedFile::RootedFile(RootedFile&& other) noexcept : m_handle(std::exchange(other.m_handle, -1))
{
}

// The self check keeps a self move from closing the handle it is about to keep.
RootedFile& RootedFile::operator=(RootedFile&& other) noexcept
{
    if (this != &other) {
        closeQuietly(m_handle);
        m_handle = std::exchange(other.m_handle, -1);
    }
    return *this;
}

// Reads at an explicit offset in chunks of at most 1 GiB, because the count is a DWORD; the file
// pointer is never used. For example, 3 GiB takes three calls. It returns the bytes read, which
// can be fewer than size at end of file. It returns -1 only when an error comes before any byte
// was read.
std::int64_t RootedFile::readAt(std::uint64_t offset, void* data, std::size_t size)
{
    auto* bytes = static_cast<unsigned char*>(data);
    std::size_t got = 0;
    while (got < size) {
        OVERLAPPED at{};
        const std::uint64_t where = offset + got;
        at.Offset = static_cast<DWORD>(where);
        at.OffsetHigh = static_cast<DWORD>(where >> 32);
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size - got, 1u << 30));
        DWORD n = 0;
        if (!::ReadFile(handleOf(m_handle), bytes + got, chunk, &n, &at)) {
            // Reading at or past the end ends the loop, keeping what was read so far.
            if (::GetLastError() == ERROR_HANDLE_EOF)
                break;
            return got > 0 ? static_cast<std::int64_t>(got) : -1;
        }
        if (n == 0)
            break;
        got += n;
    }
    return static_cast<std::int64_t>(got);
}

bool RootedFile::writeAt(std::uint64_t offset, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t put = 0;
    while (put < size) {
        OVERLAPPED at{};
        const std::uint64_t where = offset + put;
        at.Offset = static_cast<DWORD>(where);
        at.OffsetHigh = static_cast<DWORD>(where >> 32);
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size - put, 1u << 30));
        DWORD n = 0;
        // A write that reports zero bytes is treated as a failure; counting it would make the loop
        // spin forever. True means every byte was written.
        if (!::WriteFile(handleOf(m_handle), bytes + put, chunk, &n, &at) || n == 0)
            return false;
        put += n;
    }
    return true;
}

// Reports nullopt when the size cannot be read, for example on a closed object.
std::optional<std::uint64_t> RootedFile::size() const
{
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handleOf(m_handle), &size))
        return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

// Unlike the destructor, this reports whether CloseHandle succeeded. The object is empty
// afterwards either way, and closing an already empty object returns true.
bool RootedFile::close()
{
    if (m_handle == -1)
        return true;
    return ::CloseHandle(handleOf(std::exchange(m_handle, -1))) != 0;
}

RootedDir::~RootedDir() { closeQuietly(m_handle); }

RootedDir::RootedDir(RootedDir&& other) noexcept : m_handle(std::exchange(other.m_handle, -1)) {}

RootedDir& RootedDir::operator=(RootedDir&& other) noexcept
{
    if (this != &other) {
        closeQuietly(m_handle);
        m_handle = std::exchange(other.m_handle, -1);
    }
    return *this;
}

// Here a whole path is opened through CreateFileW, which resolves it normally.
// FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all.
RootedDir RootedDir::open(const std::string& path, int& error)
{
    // The rights asked for are the check: listing, entering and adding.
    HANDLE h = ::CreateFileW(detail::widen(path).c_str(), kFolderAccess, kShareAll, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        // A path that runs through a file: the file is no folder.
        error = detail::errnoFromWin32(code);
        // Walks up the path until some ancestor exists. For example, with "C:\\a\\f.txt\\b",
        // stripping gives "C:\\a\\f.txt"; that name exists and is not a folder, so the error
        // becomes ENOTDIR. If the first existing ancestor is a folder, the mapped error stays.
        if (code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY) {
            std::string parent = path;
            while (!parent.empty() && parent.find_last_of("/\\") != std::string::npos) {
                parent.erase(parent.find_last_of("/\\"));
                const DWORD a = ::GetFileAttributesW(detail::widen(parent).c_str());
                if (a != INVALID_FILE_ATTRIBUTES) {
                    if (!(a & FILE_ATTRIBUTE_DIRECTORY))
                        error = ENOTDIR;
                    break;
                }
            }
        }
        return {};
    }
    BY_HANDLE_FILE_INFORMATION by{};
    // The path opened but is a file, or its attributes could not be read.
    if (!::GetFileInformationByHandle(h, &by) || !(by.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(h);
        error = ENOTDIR;
        return {};
    }
    return RootedDir(reinterpret_cast<std::intptr_t>(h));
}

RootedDir RootedDir::again(int& error) const
{
    // ReOpenFile opens the same folder object again rather than looking its path up anew. The new
    // handle can be closed independently of this one.
    HANDLE h = ::ReOpenFile(handleOf(m_handle), kFolderAccess, kShareAll, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) {
        error = detail::errnoFromWin32(::GetLastError());
        return {};
    }
    return RootedDir(reinterpret_cast<std::intptr_t>(h));
}

RootedDir RootedDir::folder(const std::string& name, int& error) const
{
    if (!validName(name)) {
        error = EINVAL;
        return {};
    }
    HANDLE h;
    // FILE_DIRECTORY_FILE makes the open fail for anything that is not a folder.
    const NTSTATUS status = openAt(handleOf(m_handle), name, kFolderAccess, FILE_OPEN,
                                   FILE_DIRECTORY_FILE, h);
    if (status < 0) {
        error = errnoFromStatus(status);
        // A link to a file says "not a folder"; it is told as a link.
        if (error == ENOTDIR && info(name).kind == NodeInfo::Kind::Link)
            error = ELOOP;
        return {};
    }
    // A junction or folder link opens here as a folder, because it is not followed, so it can only
    // be refused after the open.
    if (isReparsePoint(h)) {
        ::CloseHandle(h);
        error = ELOOP;
        return {};
    }
    return RootedDir(reinterpret_cast<std::intptr_t>(h));
}

bool RootedDir::makeFolder(const std::string& name, int& error) const
{
    if (!validName(name)) {
        error = EINVAL;
        return false;
    }
    HANDLE h;
    // FILE_CREATE fails when the name already exists, and that status becomes an errno value. The
    // handle only proves the folder was made and is closed at once.
    const NTSTATUS status = openAt(handleOf(m_handle), name, FILE_LIST_DIRECTORY, FILE_CREATE,
                                   FILE_DIRECTORY_FILE, h);
    if (status < 0) {
        error = errnoFromStatus(status);
        return false;
    }
    ::CloseHandle(h);
    return true;
}

NodeInfo RootedDir::info(const std::string& name) const
{
    NodeInfo info;
    HANDLE h;
    // On an invalid name or a failed open, the default NodeInfo is returned, which is also what
    // callers compare against Link.
    if (!validName(name) || openAt(handleOf(m_handle), name, FILE_READ_ATTRIBUTES, FILE_OPEN, 0, h) < 0)
        return info;
    BY_HANDLE_FILE_INFORMATION by{};
    if (::GetFileInformationByHandle(h, &by)) {
        const DWORD a = by.dwFileAttributes;
        // The reparse flag is tested first, so a link to a folder counts as Link, not Directory.
        // Anything that is not a disk file becomes Other.
        info.kind = (a & FILE_ATTRIBUTE_REPARSE_POINT) ? NodeInfo::Kind::Link
                  : (a & FILE_ATTRIBUTE_DIRECTORY)     ? NodeInfo::Kind::Directory
                  : ::GetFileType(h) == FILE_TYPE_DISK ? NodeInfo::Kind::File
                                                       : NodeInfo::Kind::Other;
        // Size is filled only for plain files.
        if (info.kind == NodeInfo::Kind::File)
            info.size = static_cast<std::uint64_t>(by.nFileSizeHigh) << 32 | by.nFileSizeLow;
        info.lastWriteNs = unixNs(by.ftLastWriteTime);
    }
    ::CloseHandle(h);
    return info;
}

std::vector<std::string> RootedDir::names(int& error) const
{
    std::vector<std::string> out;
    // Entries in batches from the folder's handle, the first batch from the
    // start.
    alignas(8) unsigned char buffer[16384];
    // The restart class makes the first batch begin at the start of the listing, even if this
    // handle was listed before; later batches continue from there.
    FILE_INFO_BY_HANDLE_CLASS kind = FileFullDirectoryRestartInfo;
    for (;;) {
        if (!::GetFileInformationByHandleEx(handleOf(m_handle), kind, buffer, sizeof buffer)) {
            const DWORD code = ::GetLastError();
            // Running out of entries is the normal end. error is set only on other failures and is
            // otherwise left as the caller set it.
            if (code != ERROR_NO_MORE_FILES)
                error = detail::errnoFromWin32(code);
            return out;
        }
        kind = FileFullDirectoryInfo;
        for (std::size_t at = 0;;) {
            FILE_FULL_DIR_INFO entry;
            // Only the fixed header is copied into a properly typed local; the name is read in
            // place. FileNameLength is in bytes.
            std::memcpy(&entry, buffer + at, offsetof(FILE_FULL_DIR_INFO, FileName));
            const auto* chars = reinterpret_cast<const wchar_t*>(
                buffer + at + offsetof(FILE_FULL_DIR_INFO, FileName));
            const std::string name =
                detail::narrow(std::wstring_view(chars, entry.FileNameLength / sizeof(wchar_t)));
            if (name != "." && name != "..")
                out.push_back(name);
            if (entry.NextEntryOffset == 0)
                break;
            // NextEntryOffset is relative to the current entry; 0 marks the last entry in the
            // batch.
            at += entry.NextEntryOffset;
        }
    }
}

// With Read, only an existing file is opened. With Replace, an existing file is opened and
// emptied, or a missing one is created. FILE_NON_DIRECTORY_FILE makes a folder fail to open here.
RootedFile RootedDir::openFile(const std::string& name, Access access, int& error) const
{
    if (!validName(name)) {
        error = EINVAL;
        return {};
    }
    const ACCESS_MASK rights =
        access == Access::Replace ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    // Replace: an existing file is emptied, a missing one made; a name that
    // comes or goes meanwhile is looked at again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        HANDLE h;
        NTSTATUS status =
            openAt(handleOf(m_handle), name, rights, FILE_OPEN, FILE_NON_DIRECTORY_FILE, h);
        // Only Replace falls back to creating the file.
        if (status == kNameNotFound && access == Access::Replace) {
            status =
                openAt(handleOf(m_handle), name, rights, FILE_CREATE, FILE_NON_DIRECTORY_FILE, h);
            // Another process created the name after the first open failed, so the loop tries to
            // open it again.
            if (status == kNameCollision)
                continue;
            // FILE_CREATE made a new, empty file, so no truncation is needed.
            if (status >= 0)
                return RootedFile(reinterpret_cast<std::intptr_t>(h));
        }
        if (status < 0) {
            error = errnoFromStatus(status);
            // A link to a folder says "a folder"; it is told as a link.
            if ((error == EISDIR || error == EEXIST) && info(name).kind == NodeInfo::Kind::Link)
                error = ELOOP;
            return {};
        }
        if (isReparsePoint(h)) {
            ::CloseHandle(h);
            error = ELOOP;
            return {};
        }
        // Sets the end of file to 0, so an existing 500-byte file becomes empty.
        if (access == Access::Replace) {
            FILE_END_OF_FILE_INFO end{};
            if (!::SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end)) {
                error = detail::errnoFromWin32(::GetLastError());
                ::CloseHandle(h);
                return {};
            }
        }
        return RootedFile(reinterpret_cast<std::intptr_t>(h));
    }
    // Reached after eight attempts in a row in which the name disappeared and reappeared.
    error = info(name).kind == NodeInfo::Kind::Link ? ELOOP : EEXIST;
    return {};
}

bool RootedDir::removeFile(const std::string& name, int& error) const
{
    if (!validName(name)) {
        error = EINVAL;
        return false;
    }
    HANDLE h;
    const NTSTATUS status =
        openAt(handleOf(m_handle), name, DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN, 0, h);
    if (status < 0) {
        error = errnoFromStatus(status);
        return false;
    }
    BY_HANDLE_FILE_INFORMATION by{};
    ::GetFileInformationByHandle(h, &by);
    // A link to a folder goes as a file does; a folder does not.
    if ((by.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(by.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        ::CloseHandle(h);
        error = EISDIR;
        return false;
    }
    const bool done = deleteOpen(h, error);
    ::CloseHandle(h);
    return done;
}

bool RootedDir::removeFolder(const std::string& name, int& error) const
{
    if (!validName(name)) {
        error = EINVAL;
        return false;
    }
    HANDLE h;
    // A folder that is not empty fails in deleteOpen, and that error is passed on.
    const NTSTATUS status = openAt(handleOf(m_handle), name, DELETE | FILE_READ_ATTRIBUTES,
                                   FILE_OPEN, FILE_DIRECTORY_FILE, h);
    if (status < 0) {
        error = errnoFromStatus(status);
        return false;
    }
    // A folder link is refused here as ENOTDIR; it is removed through removeFile instead.
    if (isReparsePoint(h)) {
        ::CloseHandle(h);
        error = ENOTDIR;
        return false;
    }
    const bool done = deleteOpen(h, error);
    ::CloseHandle(h);
    return done;
}

bool RootedDir::rename(const std::string& from, const std::string& to, int& error) const
{
    if (!validName(from) || !validName(to)) {
        error = EINVAL;
        return false;
    }
    HANDLE h;
    // DELETE access on the source is what the rename call requires.
    const NTSTATUS status =
        openAt(handleOf(m_handle), from, DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN, 0, h);
    if (status < 0) {
        error = errnoFromStatus(status);
        return false;
    }
    // The new name in this folder, replacing what has it (a link itself,
    // never what it points to).
    const std::wstring wide = detail::widen(to);
    // The header up to FileName, plus the characters and a terminator; for "ab" that adds 6 bytes.
    const std::size_t size = offsetof(FILE_RENAME_INFO, FileName) + (wide.size() + 1) * sizeof(wchar_t);
    std::vector<unsigned char> buffer(size + sizeof(FILE_RENAME_INFO));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    // The root directory makes the new name relative to this folder, so the entry stays in this
    // folder.
    info->RootDirectory = handleOf(m_handle);
    // The length leaves out the terminator that the copy below writes.
    info->FileNameLength = static_cast<DWORD>(wide.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    // The system call itself: SetFileInformationByHandle may read the name
    // as a path of the current folder instead.
    IO_STATUS_BLOCK io{};
    const NTSTATUS renamed = ::NtSetInformationFile(h, &io, info, static_cast<ULONG>(size),
                                                    FileRenameInformation);
    // The source handle is closed whether or not the rename succeeded.
    if (renamed < 0)
        error = errnoFromStatus(renamed);
    ::CloseHandle(h);
    return renamed >= 0;
}

} // namespace platform
