/*
 * Reads and writes project files and turns them into workspace tree rows and back. A file holds a
 * header (magic, version, header size, CNC type and label, with integers little-endian). From the
 * offset that the header-size field gives, a count-prefixed item list follows: a folder carries
 * its name, a value and its own nested list, and a file carries its stored path. ReadProjectFile
 * parses this into flat ProjectItems whose items name their parent by index; BeginRows and
 * BuildRows then create the rows, in batches if wanted, and LoadProject does both at once.
 * SaveProject writes the rows back through writeChildren and writeReplacing. Row records are made
 * with new and freed by FreeNodeData.
 */
#include "project_file.h"

#include "paths.h"
#include "platform/file_info.h"
#include "platform/file_stream.h"
#include "platform/utf8_path.h"

#include <array>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace workspace {
namespace {

constexpr char kMagic[4] = {'N', 'C', 'P', 'J'};
// File times are 100-nanosecond ticks counted from this base, as the division by 10000000 to get
// seconds and the ns/100 conversion below show.
constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ull;
// Folders nest no deeper than this; a deeper file is damaged, not a project.
constexpr int kDeepestFolder = 64;
// How many items are read between two looks at ProjectFiles::stopAsked.
constexpr std::size_t kItemsBetweenStopLooks = 4096;

// Little-endian: the bytes 01 02 00 00 read as 0x201, which is 513.
std::uint32_t u32At(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void putU32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFFu);
}

bool readBytes(std::FILE* f, void* buf, std::size_t n)
{
    return std::fread(buf, 1, n, f) == n;
}

bool readU32(std::FILE* f, std::uint32_t& v)
{
    std::uint8_t b[4];
    if (!readBytes(f, b, 4))
        return false;
    v = u32At(b);
    return true;
}

bool writeU32(std::FILE* f, std::uint32_t v)
{
    std::uint8_t b[4];
    putU32(b, v);
    return std::fwrite(b, 1, 4, f) == 4;
}

std::array<std::uint8_t, kHeaderSize> header(std::int32_t type, const std::string& label)
{
    // The array starts zeroed, so a shorter label is zero-padded. A label of kLongestLabel bytes
    // or more fills the field with no terminator, which is why ReadProjectFile measures it with
    // strnlen.
    std::array<std::uint8_t, kHeaderSize> h{};
    std::memcpy(h.data(), kMagic, 4);
    putU32(h.data() + 4, kProjectVersion);
    putU32(h.data() + 8, kHeaderSize);
    putU32(h.data() + 12, static_cast<std::uint32_t>(type));
    std::memcpy(h.data() + 16, label.data(), std::min(label.size(), kLongestLabel));
    return h;
}

struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Writes a file beside `path` and renames it over `path` when complete.
template <class Write> bool writeReplacing(const std::string& path, Write&& write)
{
    // The old file stays whole until the rename, so a failed write never leaves a half-written
    // project at path; the temp file is removed on any failure.
    const std::string temp = path + ".tmp";
    bool ok;
    {
        File f(platform::openFile(temp, "wb"));
        if (!f)
            return false;
        ok = write(f.get());
        // Buffered write errors may only show up at flush or close, so both results count.
        // release() hands the handle to fclose so that the closer does not close it a second time.
        ok = std::fflush(f.get()) == 0 && ok;
        ok = std::fclose(f.release()) == 0 && ok;
    }
    std::error_code ec;
    if (ok)
        fs::rename(platform::pathFromUtf8(temp), platform::pathFromUtf8(path), ec);
    if (!ok || ec) {
        fs::remove(platform::pathFromUtf8(temp), ec);
        return false;
    }
    return true;
}

} // namespace

// Returns the absolute path up to and including its last '/', or an empty string when there is
// none, as when fs::absolute fails and returns an empty path.
std::string ProjectDirectory(const std::string& projectPath)
{
    std::error_code ec;
    const fs::path given = platform::pathFromUtf8(cncsys::withSlashes(projectPath));
    const std::string full = platform::utf8Of(fs::absolute(given, ec));
    const auto cut = full.find_last_of('/');
    return cut == std::string::npos ? std::string() : full.substr(0, cut + 1);
}

std::string MakeStoredPath(const std::string& directory, const std::string& fullPath)
{
    // This is a plain, case-sensitive prefix test: directory "/p/" with "/p/a/b.nc" gives
    // "a/b.nc", and a path outside the directory is stored whole.
    if (!directory.empty() && fullPath.compare(0, directory.size(), directory) == 0)
        return fullPath.substr(directory.size());
    return fullPath;
}

// The length is one byte, or 0xFF followed by a 16-bit little-endian length (FF 2C 01 is 300). At
// most capacity - 1 characters are kept, and the rest are read and dropped so the stream stays at
// the next field. A short read gives nullopt.
std::optional<std::string> ReadName(std::FILE* f, std::size_t capacity)
{
    std::uint8_t first;
    if (!readBytes(f, &first, 1))
        return std::nullopt;
    std::size_t length = first;
    if (first == 0xFF) {
        std::uint8_t b[2];
        if (!readBytes(f, b, 2))
            return std::nullopt;
        length = static_cast<std::size_t>(b[0] | (b[1] << 8));
    }
    const std::size_t kept = std::min(length, capacity - 1);
    std::string name(kept, '\0');
    if (kept > 0 && !readBytes(f, name.data(), kept))
        return std::nullopt;
    for (std::size_t skip = length - kept; skip > 0; --skip) {
        if (std::fgetc(f) == EOF)
            return std::nullopt;
    }
    return name;
}

bool WriteName(std::FILE* f, const std::string& text)
{
    const std::size_t n = std::min<std::size_t>(text.size(), 0xFFFF);
    // A length of 255 itself takes the long form, since a first byte of 0xFF marks that form: 255
    // is written FF FF 00. Text past 0xFFFF characters is cut off.
    if (n < 255) {
        const auto b = static_cast<std::uint8_t>(n);
        if (std::fwrite(&b, 1, 1, f) != 1)
            return false;
    } else {
        const std::uint8_t b[3] = {0xFF, static_cast<std::uint8_t>(n & 0xFF),
                                   static_cast<std::uint8_t>(n >> 8)};
        if (std::fwrite(b, 1, 3, f) != 3)
            return false;
    }
    return n == 0 || std::fwrite(text.data(), 1, n, f) == n;
}

namespace {

std::array<std::string, 3>& sizeFormats()
{
    // These are the defaults until setFileSizeFormats replaces all three.
    static std::array<std::string, 3> formats{"%8u 字节", "%8u 字节 (%0.2f KB)",
                                              "%8u 字节 (%0.2f MB)"};
    return formats;
}

// The format's "%8u" and "%0.2f" filled in; other text stays as it is.
std::string fillSize(std::string text, std::uint32_t size, double fraction)
{
    char number[32];
    // Only the first "%8u" and the first "%0.2f" are replaced, so a format may leave out either
    // one.
    std::snprintf(number, sizeof number, "%8u", size);
    if (const auto at = text.find("%8u"); at != std::string::npos)
        text.replace(at, 3, number);
    std::snprintf(number, sizeof number, "%0.2f", fraction);
    if (const auto at = text.find("%0.2f"); at != std::string::npos)
        text.replace(at, 5, number);
    return text;
}

} // namespace

void setFileSizeFormats(std::string bytes, std::string kilobytes, std::string megabytes)
{
    sizeFormats() = {std::move(bytes), std::move(kilobytes), std::move(megabytes)};
}

std::string FormatFileSize(std::uint32_t size)
{
    const auto& f = sizeFormats();
    // Example: 1536 is at least 1024 and below 0x100000, so the KB format shows 1536 and 1.50.
    if (size < 1024)
        return fillSize(f[0], size, 0);
    if (size < 0x100000)
        return fillSize(f[1], size, size / 1024.0);
    return fillSize(f[2], size, size / 1048576.0);
}

std::string FormatFileTime(std::uint64_t fileTime)
{
    // Times before the base give an empty text instead of an underflowed count;
    // kUnixEpochAsFileTime + 10000000 shows one second after the base, in local time.
    if (fileTime < kUnixEpochAsFileTime)
        return {};
    const auto seconds = static_cast<std::time_t>((fileTime - kUnixEpochAsFileTime) / 10000000ull);
    static std::mutex lock; // std::localtime shares its result
    std::lock_guard guard(lock);
    const std::tm* local = std::localtime(&seconds);
    if (!local)
        return {};
    char text[40];
    std::snprintf(text, sizeof text, "%d-%02d-%02d  %02d:%02d:%02d", local->tm_year + 1900,
                  local->tm_mon + 1, local->tm_mday, local->tm_hour, local->tm_min, local->tm_sec);
    return text;
}

std::optional<FileLook> lookUpFile(const std::string& path)
{
    const auto info = platform::fileInfo(path);
    if (!info)
        return std::nullopt;
    FileLook look;
    // A negative time becomes 0, which FormatFileTime shows as empty. Only a regular file has a
    // size, and it is cut to its low 32 bits.
    look.lastWrite =
        info->lastWriteNs < 0
            ? 0
            : kUnixEpochAsFileTime + static_cast<std::uint64_t>(info->lastWriteNs) / 100;
    look.size = info->regular ? static_cast<std::uint32_t>(info->size & 0xFFFFFFFFu) : 0;
    return look;
}

std::uint64_t fileTimeOf(const std::string& path)
{
    const auto look = lookUpFile(path);
    return look ? look->lastWrite : 0;
}

void ProjectFiles::FreeNodeData(WorkspaceTree& tree, WorkspaceTree::Node node)
{
    // Children are freed before their parent. Clearing the pointer means a second call on the same
    // rows deletes nothing more.
    for (WorkspaceTree::Node c = tree.firstChild(node); c; c = tree.nextSibling(c))
        FreeNodeData(tree, c);
    delete tree.data(node);
    tree.setData(node, nullptr);
}

WorkspaceTree::Node ProjectFiles::AddFolderNode(WorkspaceTree& tree, WorkspaceTree::Node parent,
                                                const std::string& name, std::int32_t value)
{
    auto* data = new FolderNodeData;
    data->value = value;
    // Each folder goes to the front of its parent's children, ahead of rows already there.
    return tree.insertFirst(parent, name, kImageFolder, data);
}

WorkspaceTree::Node ProjectFiles::AddFileNode(WorkspaceTree& tree, WorkspaceTree::Node parent,
                                              const std::string& fullPath, bool report)
{
    // A missing file gives no row; it is shown and added to missingFiles only when report is set.
    const auto look = lookUpFile(fullPath);
    if (!look) {
        if (report) {
            m_messages.show(msg::kFileMissing, fullPath);
            missingFiles.push_back(fullPath);
        }
        return nullptr;
    }
    auto* data = new FileNodeData;
    data->fullPath = fullPath;
    data->lastWrite = look->lastWrite;
    data->size = look->size;
    const WorkspaceTree::Node node = tree.insertLast(
        parent, std::string(cncsys::baseName(fullPath)), m_defs.FindFileType(fullPath), data);
    // Columns 1 and 2 hold the size and time texts; column 0 is the base name.
    tree.setText(node, 1, FormatFileSize(data->size));
    tree.setText(node, 2, FormatFileTime(data->lastWrite));
    return node;
}

bool ProjectFiles::ReadTreeItems(std::FILE* f, ProjectItems& out, int parent, int depth)
{
    // The depth cap keeps a deeply nested file from recursing without bound.
    if (depth > kDeepestFolder)
        return false;
    std::uint32_t count;
    if (!readU32(f, count))
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        // read counts every item so far, known or not, so the stop callback is asked at 4096, 8192
        // and so on, never before the first item. A stop sets stopped so that the caller can tell
        // it apart from damage.
        const std::size_t read = out.items.size() + out.unknownItems;
        if (read % kItemsBetweenStopLooks == 0 && read > 0 && stopAsked && stopAsked()) {
            stopped = true;
            return false;
        }
        std::uint8_t kind;
        if (!readBytes(f, &kind, 1))
            return false;
        if (kind == static_cast<std::uint8_t>(NodeKind::Folder)) {
            auto name = ReadName(f);
            std::uint32_t value;
            if (!name || name->empty() || !readU32(f, value))
                return false;
            // Pushing the folder before reading its children gives it the index its children name
            // as their parent, and puts every parent ahead of its children in items.
            out.items.push_back(
                {parent, NodeKind::Folder, std::move(*name), static_cast<std::int32_t>(value)});
            if (!ReadTreeItems(f, out, static_cast<int>(out.items.size()) - 1, depth + 1))
                return false;
        } else if (kind == static_cast<std::uint8_t>(NodeKind::File)) {
            auto stored = ReadName(f);
            if (!stored || stored->empty())
                return false;
            out.items.push_back({parent, NodeKind::File, std::move(*stored), 0});
        } else {
            ++out.unknownItems; // any other kind byte carries nothing more
        }
    }
    return true;
}

std::optional<ProjectItems> ProjectFiles::ReadProjectFile(const std::string& path)
{
    // Each failure below shows exactly one message, except a stop, which shows none.
    stopped = false;
    File f(platform::openFile(path, "rb"));
    if (!f) {
        m_messages.show(msg::kOpenFailed, path);
        return std::nullopt;
    }
    std::uint8_t h[kHeaderSize];
    if (!readBytes(f.get(), h, sizeof h)) {
        m_messages.show(msg::kDataWrong);
        return std::nullopt;
    }
    if (std::memcmp(h, kMagic, 4) != 0) {
        m_messages.show(msg::kNotAProject, path);
        return std::nullopt;
    }
    // Newer versions are refused; older versions and the current one are read.
    if (u32At(h + 4) > kProjectVersion) {
        m_messages.show(msg::kVersion, path);
        return std::nullopt;
    }
    ProjectItems project;
    project.cncType = static_cast<std::int32_t>(u32At(h + 12));
    const int def = m_defs.IndexOfType(project.cncType);
    if (def < 0) {
        m_messages.show(msg::kCncUnsupported, path);
        return std::nullopt;
    }
    // The tree starts at the offset held in the header's size field, not at a fixed kHeaderSize.
    if (!platform::seekFile(f.get(), u32At(h + 8)) ||
        !ReadTreeItems(f.get(), project, -1, 0)) {
        if (stopped)
            return std::nullopt;
        m_messages.show(msg::kDataWrong);
        return std::nullopt;
    }
    const std::string label(reinterpret_cast<const char*>(h + 16),
                            strnlen(reinterpret_cast<const char*>(h + 16), kLongestLabel));
    project.label = label;
    project.text = label + " (" + m_defs.systems()[static_cast<std::size_t>(def)].name + ")";
    project.path = path;
    project.directory = ProjectDirectory(path);
    return project;
}

WorkspaceTree::Node ProjectFiles::BeginRows(WorkspaceTree& tree, WorkspaceTree::Node parent,
                                            ProjectItems& project)
{
    auto* data = new ProjectNodeData;
    data->cncType = project.cncType;
    data->projectPath = project.path;
    data->label = project.label;
    project.node = tree.insertLast(parent, project.text, kImageProject, data);
    // rows is indexed like items and filled as BuildRows goes; next marks the first item not yet
    // built.
    project.rows.assign(project.items.size(), nullptr);
    project.next = 0;
    project.filesDropped = false;
    project.filesGone = 0;
    return project.node;
}

bool ProjectFiles::BuildRows(WorkspaceTree& tree, ProjectItems& project, std::size_t most)
{
    // At most `most` items are built per call, and the call returns true once all are built, so a
    // caller can spread a large project over several calls. Each parent row already exists, since
    // items lists parents first.
    for (std::size_t done = 0; done < most && project.next < project.items.size(); ++done) {
        const std::size_t i = project.next++;
        const ProjectItems::Item& item = project.items[i];
        const WorkspaceTree::Node parent =
            item.parent < 0 ? project.node : project.rows[static_cast<std::size_t>(item.parent)];
        if (item.kind == NodeKind::Folder) {
            project.rows[i] = AddFolderNode(tree, parent, item.name, item.value);
        } else if (!AddFileNode(tree, parent, cncsys::CombinePath(project.directory, item.name),
                                false)) {
            project.filesDropped = true; // the file is gone: left out
            ++project.filesGone;
        }
    }
    return project.next >= project.items.size();
}

WorkspaceTree::Node ProjectFiles::LoadProject(WorkspaceTree& tree, WorkspaceTree::Node parent,
                                              const std::string& path)
{
    // The flag is cleared first so that a failed read does not keep the previous load's value.
    filesDropped = false;
    std::optional<ProjectItems> project = ReadProjectFile(path);
    if (!project)
        return nullptr;
    BeginRows(tree, parent, *project);
    // Building all items in one call leaves nothing for a later BuildRows.
    BuildRows(tree, *project, project->items.size());
    filesDropped = project->filesDropped;
    return project->node;
}

bool ProjectFiles::writeChildren(std::FILE* f, const std::string& directory, WorkspaceTree& tree,
                                 WorkspaceTree::Node node)
{
    // Mirrors ReadTreeItems: a count, then for each row a kind byte and its fields, with folders
    // recursing into their children.
    if (!writeU32(f, static_cast<std::uint32_t>(tree.childCount(node))))
        return false;
    for (WorkspaceTree::Node c = tree.firstChild(node); c; c = tree.nextSibling(c)) {
        const NodeData* data = tree.data(c);
        if (!data)
            continue;
        const auto kind = static_cast<std::uint8_t>(data->kind);
        if (std::fwrite(&kind, 1, 1, f) != 1)
            return false;
        if (data->kind == NodeKind::Folder) {
            const auto* folder = static_cast<const FolderNodeData*>(data);
            if (!WriteName(f, tree.text(c, 0)) ||
                !writeU32(f, static_cast<std::uint32_t>(folder->value)) ||
                !writeChildren(f, directory, tree, c))
                return false;
        } else if (data->kind == NodeKind::File) {
            const auto* file = static_cast<const FileNodeData*>(data);
            // Files under the project's directory are stored relative to it, and others by full
            // path.
            if (!WriteName(f, MakeStoredPath(directory, file->fullPath)))
                return false;
        }
    }
    return true;
}

void ProjectFiles::SetProjectIdentity(WorkspaceTree& tree, WorkspaceTree::Node project,
                                      const std::string& label, std::int32_t cncType)
{
    // Only project rows are changed, and nothing is written until SaveProject. An unknown type
    // leaves the system name empty, giving "label ()".
    auto* data = dynamic_cast<ProjectNodeData*>(tree.data(project));
    if (!data)
        return;
    data->label = label;
    data->cncType = cncType;
    const int def = m_defs.IndexOfType(cncType);
    const std::string name =
        def < 0 ? std::string() : m_defs.systems()[static_cast<std::size_t>(def)].name;
    tree.setText(project, 0, label + " (" + name + ")");
}

bool ProjectFiles::SaveProject(WorkspaceTree& tree, WorkspaceTree::Node project)
{
    const auto* data = dynamic_cast<const ProjectNodeData*>(tree.data(project));
    if (!data)
        return false;
    const std::string& label = data->label;
    // The directory comes from the project's own path, so stored paths are relative to where the
    // project file lies.
    const std::string directory = ProjectDirectory(data->projectPath);
    return writeReplacing(data->projectPath, [&](std::FILE* f) {
        const auto h = header(data->cncType, label);
        return std::fwrite(h.data(), 1, h.size(), f) == h.size() &&
               writeChildren(f, directory, tree, project);
    });
}

bool ProjectFiles::CreateProjectFile(const std::string& label, const std::string& path, int cncType)
{
    // A new project gets one top-level entry per species of its system, each written as kind byte
    // 2, its name and two zero words. An unknown type writes an empty list.
    const int def = m_defs.IndexOfType(cncType);
    return writeReplacing(path, [&](std::FILE* f) {
        const auto h = header(cncType, label);
        if (std::fwrite(h.data(), 1, h.size(), f) != h.size())
            return false;
        const auto* species =
            def >= 0 ? &m_defs.systems()[static_cast<std::size_t>(def)].species : nullptr;
        if (!writeU32(f, species ? static_cast<std::uint32_t>(species->size()) : 0))
            return false;
        for (std::size_t i = 0; species && i < species->size(); ++i) {
            const std::uint8_t kind = 2;
            if (std::fwrite(&kind, 1, 1, f) != 1 || !WriteName(f, (*species)[i].name) ||
                !writeU32(f, 0) || !writeU32(f, 0))
                return false;
        }
        return true;
    });
}

} // namespace workspace
