/*
 * Runs new-project, send-project and the project receive. A Project holds the definitions, loader,
 * message sink and windowless tree; load fills it and must come before p.def or p.node is read.
 * Sending walks the project's files into TransferItems with CNC names and file areas, drops
 * clashing names, and moves them by the model's protocol (TFFC over a connection, or serial
 * modem). Receiving maps each CNC name to a local path in the receive folder, moves the files,
 * then places each new arrival in the project's tree and saves the project file. The stop is
 * looked at between batches of items, so long projects can be cancelled.
 */
#include "project_commands.h"

#include "commands.h"
#include "connection.h"
#include "compare_commands.h"
#include "dnc_command.h"
#include "journal.h"
#include "local_files.h"
#include "modem_commands.h"
#include "paths.h"
#include "shown_text.h"
#include "tffc_transfer.h"
#include "transfer_items.h"

#include "memory_tree.h"
#include "paths.h"
#include "profile.h"
#include "settings_location.h"
#include "project_file.h"
#include "text.h"
#include "transfer_rules.h"
#include "workspace_commands.h"

#include "platform/utf8_path.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace cli {
namespace {

using Node = workspace::WorkspaceTree::Node;
using cncsys::CncSysConfigTable;

// How many items of a project are handled between two looks at the stop.
constexpr std::size_t kItemsBetweenStopLooks = 4096;

// A count as people read it: "199,999".
std::string countText(std::size_t n)
{
    std::string digits = std::to_string(n);
    // Commas go in from the right every three digits: 1234567 gets one before its last three
    // (1234,567), then before the next three (1,234,567), and the loop ends at 1.
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

// "1 item", "2 items".
std::string counted(std::size_t n, const char* one, const char* many)
{
    return countText(n) + " " + (n == 1 ? one : many);
}

int cancelled()
{
    std::fprintf(stderr, "lanvoy-cli: cancelled\n");
    return kExitCancelled;
}

// The project loader's messages, in words on standard error.
class ConsoleMessages : public workspace::MessageSink
{
public:
    ConsoleMessages(std::string project, std::string definitions)
        : m_project(std::move(project)), m_definitions(std::move(definitions))
    {
    }
    void show(int id, const std::string& insert) override;
    // Every question the loader asks is answered no, and its list of missing files is not shown;
    // load reports dropped files itself.
    bool ask(int, int, const std::string&) override { return false; }
    void showMissingFiles(const std::vector<std::string>&) override {}

private:
    std::string m_project;
    std::string m_definitions;
};

void ConsoleMessages::show(int id, const std::string& insert)
{
    namespace msg = workspace::msg;
    std::string text;
    switch (id) {
    // Known message ids become sentences; any other is shown by its number and insert.
    case msg::kOpenFailed:
        text = "cannot open the project file " + insert;
        break;
    case msg::kDataWrong:
        text = "the project file " + m_project + " is damaged";
        break;
    case msg::kNotAProject:
        text = insert + " is not a project file";
        break;
    case msg::kVersion:
        text = "the project file " + insert + " has a version this program does not know";
        break;
    case msg::kCncUnsupported:
        text = "the CNC model of the project " + insert + " is not among the definitions in " +
               m_definitions;
        break;
    case msg::kFileMissing:
        text = "the file " + insert + " is gone";
        break;
    default:
        text = "message " + std::to_string(id) + " " + insert;
        break;
    }
    std::fprintf(stderr, "lanvoy-cli: %s\n", text.c_str());
}

// A project loaded into a tree without a window, with its CNC definition.
struct Project
{
    Project(std::string projectPath, std::string definitionsPath)
        : path(std::move(projectPath)), definitionsFile(std::move(definitionsPath)),
          messages(path, definitionsFile)
    {
    }
    // The node data hung on the tree is freed here, while the tree still exists.
    ~Project() { workspace::ProjectFiles::FreeNodeData(tree, tree.root()); }
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;

    std::string path;
    std::string definitionsFile;
    CncSysConfigTable definitions;
    ConsoleMessages messages;
    workspace::MemoryTree tree;
    workspace::ProjectFiles files{definitions, messages};
    Node node = nullptr;
    cncsys::CncSysConfig def;
    // Items read past: of a kind this program does not know; files gone.
    std::size_t unknownItems = 0;
    std::size_t filesGone = 0;
    // Files named by more than one item, by the full path of the first:
    // how many more items name each.
    std::unordered_map<std::string, std::size_t> repeated;
};

// Leaves out the file items that name a file an earlier item names,
// counting them in `repeated`; false when the stop comes first.
bool dropRepeatedFiles(workspace::ProjectItems& project,
                       std::unordered_map<std::string, std::size_t>& repeated,
                       const platform::Event& stop)
{
    using Item = workspace::ProjectItems::Item;
    // The full path of the first item naming a file, by the file's path in
    // normal form and by each stored path met.
    std::unordered_map<std::string, std::string> named;
    std::unordered_map<std::string, std::string> firstOf;
    // movedTo maps an item's old index to its new one, so that parents can be renumbered after
    // drops; a dropped item keeps -1.
    std::vector<int> movedTo(project.items.size(), -1);
    std::vector<Item> kept;
    for (std::size_t i = 0; i < project.items.size(); ++i) {
        // The stop is looked at once every kItemsBetweenStopLooks items, starting with the first.
        if (i % kItemsBetweenStopLooks == 0 && stop.isSet())
            return false;
        Item& item = project.items[i];
        if (item.kind == workspace::NodeKind::File) {
            // The same stored name as before is a repeat at once, without building and normalizing
            // a path.
            if (const auto known = firstOf.find(item.name); known != firstOf.end()) {
                ++repeated[known->second];
                continue;
            }
            std::string full = cncsys::CombinePath(project.directory, item.name);
            // Different stored names that normalize to one path, such as "a/../x.nc" and "x.nc",
            // are repeats counted against the first item's full path.
            const auto [first, fresh] = named.emplace(
                platform::utf8Of(platform::pathFromUtf8(full).lexically_normal()), full);
            firstOf.emplace(item.name, first->second);
            if (!fresh) {
                ++repeated[first->second];
                continue;
            }
        }
        if (item.parent >= 0) // a folder comes before its items
            item.parent = movedTo[static_cast<std::size_t>(item.parent)];
        movedTo[i] = static_cast<int>(kept.size());
        kept.push_back(std::move(item));
    }
    project.items = std::move(kept);
    return true;
}

// Loads the definitions and the project: kExitOk, else the exit status
// after saying why not. The stop ends the loading at once. With
// `dropRepeats`, an item naming a file an earlier item names is counted
// in p.repeated and makes no row.
int load(Project& p, const platform::Event& stop, bool dropRepeats)
{
    // Both files are checked for reading before anything loads, so that each failure names its
    // file and reason.
    if (const auto why = unreadableFile(p.definitionsFile)) {
        std::fprintf(stderr,
                     "lanvoy-cli: cannot read the CNC definitions %s: %s (--definitions names "
                     "another file)\n",
                     p.definitionsFile.c_str(), why->c_str());
        return kExitFailed;
    }
    if (const auto why = unreadableFile(p.path)) {
        std::fprintf(stderr, "lanvoy-cli: the project file %s: %s\n", p.path.c_str(),
                     why->c_str());
        return kExitFailed;
    }
    if (stop.isSet())
        return cancelled();
    p.definitions.Load(p.definitionsFile, CncSysConfigTable::kAll);
    // The loader asks this during ReadProjectFile; a stop then leaves stopped set, which turns the
    // failure into a cancel.
    p.files.stopAsked = [&stop] { return stop.isSet(); };
    std::optional<workspace::ProjectItems> read = p.files.ReadProjectFile(p.path);
    if (!read)
        return p.files.stopped ? cancelled() : kExitFailed;
    p.unknownItems = read->unknownItems;
    if (dropRepeats && !dropRepeatedFiles(*read, p.repeated, stop))
        return cancelled();
    p.node = p.files.BeginRows(p.tree, p.tree.root(), *read);
    // BuildRows adds up to kItemsBetweenStopLooks rows a call and returns false until all are
    // built; the stop is looked at between calls.
    while (!p.files.BuildRows(p.tree, *read, kItemsBetweenStopLooks)) {
        if (stop.isSet())
            return cancelled();
    }
    p.filesGone = read->filesGone;
    const auto* data = dynamic_cast<const workspace::ProjectNodeData*>(p.tree.data(p.node));
    if (!data || !p.definitions.CopyOfType(data->cncType, p.def))
        return kExitFailed; // the reader has checked the type
    if (read->filesDropped)
        std::fprintf(stderr, "lanvoy-cli: files of %s that no longer exist are left out\n",
                     p.path.c_str());
    return kExitOk;
}

// 0 when the link of the options fits the project's protocol, else the exit
// status after saying why not.
int checkLink(const Options& o, const cncsys::CncSysConfig& def)
{
    // TFFC projects refuse --modem, modem projects need --serial, and any other protocol fails
    // with kExitFailed instead of a usage error.
    if (def.protocol == cncsys::kProtocolTffc) {
        if (!o.modem)
            return kExitOk;
        std::fprintf(stderr,
                     "lanvoy-cli: the project's CNC model %s speaks TFFC: leave out "
                     "--modem\n",
                     shownText(def.name).c_str());
        return kExitUsage;
    }
    if (def.protocol == cncsys::kProtocolModem) {
        if (o.link == LinkKind::Serial)
            return kExitOk;
        std::fprintf(stderr,
                     "lanvoy-cli: the project's CNC model %s speaks the serial-modem "
                     "protocol: choose --serial PORT\n",
                     shownText(def.name).c_str());
        return kExitUsage;
    }
    std::fprintf(stderr,
                 "lanvoy-cli: the protocol %d of the project's CNC model %s is not "
                 "supported\n",
                 def.protocol, shownText(def.name).c_str());
    return kExitFailed;
}

// Moves the items by the project's protocol; 0, or the exit status when
// the link does not open.
int moveFiles(const Options& o, const platform::Event& stop, const Project& p, bool sending,
              std::vector<TransferItem>& items, Journal& journal, TransferTotals& totals)
{
    const bool anyToMove = std::any_of(items.begin(), items.end(),
                                       [](const TransferItem& it) { return !it.decided(); });
    // When every item is already decided, no link is opened, yet each item is still journaled.
    if (!anyToMove) {
        for (TransferItem& it : items)
            journal.record(sending, it);
        return kExitOk;
    }
    if (p.def.protocol == cncsys::kProtocolModem)
        return modemTransfer(o, stop, sending, items, journal, totals);
    bool opened = false;
    const int status = runConnected(o, stop, [&](Connection& c) {
        opened = true;
        if (sending)
            keepCncCopies(o, c, stop, items, p.def.name);
        totals = tffcTransfer(o, c, stop, sending, items, journal);
        return kExitOk;
    });
    // Once the link has opened, runConnected's status is ignored; the results are read from the
    // items. Otherwise its status is returned.
    return opened ? kExitOk : status;
}

// Depth-first, so files come in the tree's order, each folder's files before its next sibling's.
void collectFiles(const workspace::WorkspaceTree& tree, Node node, std::vector<std::string>& out)
{
    for (Node c = tree.firstChild(node); c; c = tree.nextSibling(c)) {
        if (const auto* file = dynamic_cast<const workspace::FileNodeData*>(tree.data(c)))
            out.push_back(file->fullPath);
        collectFiles(tree, c, out);
    }
}

// The places the items of a transfer go to: a CNC name in a file area
// (letters of either case alike) when sending, a local path when receiving.
class Places
{
public:
    explicit Places(bool sending) : m_sending(sending) {}

    // The index of an earlier item going where `it` goes; else nothing, and
    // the place is the item's at `index` from now on.
    std::optional<std::size_t> claim(const TransferItem& it, std::size_t index)
    {
        const auto [at, fresh] = m_taken.emplace(key(it), index);
        if (fresh)
            return std::nullopt;
        return at->second;
    }

private:
    std::string key(const TransferItem& it) const
    {
        if (!m_sending)
            return it.local;
        // Sending keys on area plus the lowercased CNC name: area 2 with "O100.nc" gives
        // "2/o100.nc". Receiving keys on the local path as it stands.
        std::string k = std::to_string(it.area) + "/";
        for (const char c : it.cnc)
            k += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return k;
    }

    bool m_sending;
    std::unordered_map<std::string, std::size_t> m_taken;
};

// Why nothing of the project can be sent: the items it skipped and why.
std::string nothingToSend(const Project& p, std::size_t leftOut)
{
    // Only counts above zero are listed, joined with commas; with none the project is said to name
    // no files.
    std::string skipped;
    auto add = [&](std::size_t n, const std::string& what) {
        if (n > 0)
            skipped += (skipped.empty() ? "" : ", ") + what;
    };
    add(p.unknownItems, counted(p.unknownItems, "item of a kind this program does not know",
                                "items of a kind this program does not know"));
    add(p.filesGone,
        counted(p.filesGone, "file that no longer exists", "files that no longer exist"));
    add(leftOut, counted(leftOut, "file of a type that does not go to a CNC",
                         "files of types that do not go to a CNC"));
    const std::string project = "nothing in the project " + shownPath(p.path) + " could be sent";
    return skipped.empty() ? project + ": it names no files" : project + ": skipped " + skipped;
}

int sendProject(const Options& o, const platform::Event& stop, Project& p)
{
    const bool modem = p.def.protocol == cncsys::kProtocolModem;
    std::vector<std::string> paths;
    collectFiles(p.tree, p.node, paths);
    std::vector<TransferItem> items;
    Places places(true);
    std::size_t leftOut = 0;
    for (const std::string& path : paths) {
        if (stop.isSet())
            return cancelled();
        if (const auto more = p.repeated.find(path); more != p.repeated.end())
            std::fprintf(stderr,
                         "lanvoy-cli: %s is taken once: the project names it, and %s more "
                         "item%s name the same file\n",
                         shownPath(path).c_str(), countText(more->second).c_str(),
                         more->second == 1 ? "" : "s");
        const int type = p.definitions.FindFileType(path);
        // Files whose FindFileType is 1 or 3 are counted and left out without making an item.
        if (type == 1 || type == 3) {
            ++leftOut;
            if (!o.json)
                std::printf("left out     %s: files of its type do not go to a CNC\n",
                            shownPath(path).c_str());
            continue;
        }
        TransferItem it;
        it.local = path;
        it.cnc = lanvoy::CncNameFor(path, p.def).name;
        // A file with no place on the model fails; otherwise a modem model gets its file area and
        // a TFFC model its destination name.
        if (!lanvoy::IsSendable(path, p.def)) {
            it.fail("the CNC model " + shownText(p.def.name) + " has no place for this file");
        } else if (modem) {
            it.area = CncSysConfigTable::FindPathArea(path, p.def);
        } else {
            it.cnc = lanvoy::TffcSendDestination(path, it.cnc, p.def);
        }
        // This may decide the item itself, which keeps it out of the name check below.
        refuseUnfetchableName(it);
        // Only undecided items claim a place; a later item with a taken place fails and names the
        // earlier item's file.
        if (const auto first = it.decided() ? std::nullopt : places.claim(it, items.size()))
            it.fail("the same CNC name as " + shownPath(items[*first].local));
        items.push_back(std::move(it));
    }
    // items is empty only when every file was left out or the project has none; failed items still
    // count as items.
    if (items.empty()) {
        std::fprintf(stderr, "lanvoy-cli: %s\n", nothingToSend(p, leftOut).c_str());
        return kExitFailed;
    }
    if (p.unknownItems > 0)
        std::fprintf(stderr, "lanvoy-cli: the project %s: skipped %s\n", shownPath(p.path).c_str(),
                     counted(p.unknownItems, "item of a kind this program does not know",
                             "items of a kind this program does not know")
                         .c_str());

    Journal journal(o, p.def.name);
    TransferTotals totals;
    // moveFiles returns nonzero only when the link did not open, and then nothing is printed here.
    if (const int failed = moveFiles(o, stop, p, true, items, journal, totals))
        return failed;
    printTransfer(o, items, true, totals);
    if (stop.isSet())
        std::fprintf(stderr, "lanvoy-cli: cancelled\n");
    return transferStatus(items, stop.isSet());
}

// The folder for received files, absolute, with a trailing "/".
std::string receiveFolder(const Options& o, const Project& p)
{
    if (o.into.empty())
        return workspace::ProjectDirectory(p.path);
    std::error_code ec;
    std::string dir =
        platform::utf8Of(fs::absolute(platform::pathFromUtf8(o.into), ec).lexically_normal());
    // Trailing slashes are trimmed and exactly one is added back, so a root folder stays "/" and
    // "out//" becomes an absolute ".../out/".
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir == "/" ? dir : dir + "/";
}

int receiveProject(const Options& o, const platform::Event& stop, Project& p)
{
    const bool modem = p.def.protocol == cncsys::kProtocolModem;
    const std::string dir = receiveFolder(o, p);
    std::error_code ec;
    // A failure to create is caught by the directory check, which also catches a path that is a
    // file.
    fs::create_directories(platform::pathFromUtf8(dir), ec);
    if (!fs::is_directory(platform::pathFromUtf8(dir), ec)) {
        std::fprintf(stderr, "lanvoy-cli: cannot make the folder %s\n", dir.c_str());
        return kExitFailed;
    }

    std::vector<TransferItem> items;
    // species runs parallel to items, and holds -1 when a name has no local form.
    std::vector<int> species;
    Places places(false);
    for (const std::string& name : o.args) {
        TransferItem it;
        it.cnc = name;
        const auto local = cncsys::localNameFor(name);
        species.push_back(local ? CncSysConfigTable::FindSpecies(*local, p.def) : -1);
        if (!local) {
            it.fail("no usable local name");
            items.push_back(std::move(it));
            continue;
        }
        it.local = dir + *local;
        if (modem) {
            it.area = CncSysConfigTable::FindPathArea(name, p.def);
            if (it.area < 0)
                it.fail("the CNC model " + shownText(p.def.name) +
                        " has no file area for this name");
        } else if (name.find('/') == std::string::npos) {
            it.cnc = lanvoy::TffcReceiveSource(name, p.def);
        }
        if (const auto first = it.decided() ? std::nullopt : places.claim(it, items.size()))
            it.fail("the same local name as " + shownText(items[*first].cnc));
        items.push_back(std::move(it));
    }

    Journal journal(o, p.def.name);
    TransferTotals totals;
    if (const int failed = moveFiles(o, stop, p, false, items, journal, totals))
        return failed;

    // The files that arrived join the project.
    int added = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        TransferItem& it = items[i];
        // Only files received in full go on; failed, cancelled and beside-file items do not.
        if (it.outcome != Outcome::Done || !it.besideOf.empty())
            continue; // a file received beside one of the project's waits for the user
        // A file the project already holds is not added a second time.
        if (workspace::findFileNode(p.tree, p.node, it.local)) {
            it.note = "already in the project";
            continue;
        }
        const workspace::ReceivedFile file{
            platform::utf8Of(platform::pathFromUtf8(it.local).filename()), species[i]};
        const auto placed =
            workspace::placeReceivedFiles(p.files, p.tree, p.node, p.def, {file}, dir);
        // A replacement counts as added, so the project is saved.
        if (!placed.replaced.empty()) {
            // One CNC name stands for one file of the project.
            it.note = "in the project in place of " + shownPath(placed.replaced.front().oldPath);
            ++added;
            continue;
        }
        if (placed.added.empty()) {
            it.note = "not added to the project: the file cannot be looked up";
            continue;
        }
        const Node folder = p.tree.parent(placed.added.front());
        it.note = folder == p.node ? "added to the project"
                                   : "added to the project's folder " + p.tree.text(folder, 0);
        ++added;
    }
    printTransfer(o, items, false, totals);
    bool saved = true;
    if (added > 0) {
        saved = p.files.SaveProject(p.tree, p.node);
        if (!saved)
            std::fprintf(stderr, "lanvoy-cli: cannot write the project file %s\n", p.path.c_str());
        else if (!o.json)
            std::printf("%d file%s added to the project %s\n", added, added == 1 ? "" : "s",
                        p.path.c_str());
    }
    if (stop.isSet())
        std::fprintf(stderr, "lanvoy-cli: cancelled\n");
    const int status = transferStatus(items, stop.isSet());
    // A save that fails turns an otherwise clean receive into a failure; other statuses pass
    // through as they are.
    return status == kExitOk && !saved ? kExitFailed : status;
}

// new-project: the project file for a model named by --cnc-model, with the
// files given placed in the folders of their kind, as a receive places them.
int newProject(const Options& o, const platform::Event& stop)
{
    // The first argument is the project file; the rest are files to place in it. The model, label,
    // existing file and each file's readability are all checked before anything is written.
    std::error_code ec;
    const fs::path file =
        fs::absolute(platform::pathFromUtf8(o.args.front()), ec).lexically_normal();
    Project p(platform::utf8Of(file), definitionsPath(o));
    if (const auto why = unreadableFile(p.definitionsFile)) {
        std::fprintf(stderr, "lanvoy-cli: cannot read the CNC definitions %s: %s\n",
                     p.definitionsFile.c_str(), why->c_str());
        return kExitFailed;
    }
    p.definitions.Load(p.definitionsFile, CncSysConfigTable::kAll);
    std::string noModel;
    const cncsys::CncSysConfig* def = modelNamed(p.definitions, o.cncModel, noModel);
    if (!def) {
        std::fprintf(stderr, "lanvoy-cli: %s\n", noModel.c_str());
        return kExitUsage;
    }
    const std::string label = o.label.empty() ? platform::utf8Of(file.stem()) : o.label;
    // The label defaults to the project file's stem, and must be 1 to 15 bytes either way.
    if (label.empty() || label.size() > 15) {
        std::fprintf(stderr, "lanvoy-cli: the label \"%s\" must be 1 to 15 bytes (--label)\n",
                     shownText(label).c_str());
        return kExitUsage;
    }
    if (fs::exists(file, ec)) {
        std::fprintf(stderr, "lanvoy-cli: %s exists already; it is left as it is\n",
                     platform::utf8Of(file).c_str());
        return kExitFailed;
    }
    std::vector<fs::path> locals;
    for (std::size_t i = 1; i < o.args.size(); ++i) {
        const fs::path local =
            fs::absolute(platform::pathFromUtf8(o.args[i]), ec).lexically_normal();
        if (const auto why = unreadableFile(platform::utf8Of(local))) {
            std::fprintf(stderr, "lanvoy-cli: %s: %s\n", platform::utf8Of(local).c_str(),
                         why->c_str());
            return kExitFailed;
        }
        locals.push_back(local);
    }
    fs::create_directories(file.parent_path(), ec);
    if (!p.files.CreateProjectFile(label, p.path, def->type)) {
        std::fprintf(stderr, "lanvoy-cli: cannot write the project file %s\n", p.path.c_str());
        return kExitFailed;
    }
    // The new file is loaded back to get its tree and model, with repeats kept since the project
    // names nothing yet.
    if (const int status = load(p, stop, false))
        return status;
    for (const fs::path& local : locals) {
        const std::string name = platform::utf8Of(local.filename());
        const workspace::ReceivedFile entry{name, CncSysConfigTable::FindSpecies(name, p.def)};
        // Each file is placed from its own folder, the way a receive places arrivals.
        workspace::placeReceivedFiles(p.files, p.tree, p.node, p.def, {entry},
                                      platform::utf8Of(local.parent_path()) + "/");
    }
    if (!p.files.SaveProject(p.tree, p.node)) {
        std::fprintf(stderr, "lanvoy-cli: cannot write the project file %s\n", p.path.c_str());
        return kExitFailed;
    }
    if (!o.json)
        std::printf("project %s (%s) for %s with %zu file%s\n", p.path.c_str(),
                    shownText(label).c_str(), shownText(p.def.name).c_str(), locals.size(),
                    locals.size() == 1 ? "" : "s");
    return kExitOk;
}

} // namespace

// --definitions wins. Else the language comes from Lang under [Language] in the settings file when
// set there, else 0 for a Chinese user locale and 1 for any other; it picks the definitions file
// in the program's folder.
std::string definitionsPath(const Options& o)
{
    if (!o.definitions.empty())
        return o.definitions;
    const std::string dir = cncsys::ProgramDirectory();
    const std::string ini = cncsys::settingsLocation(dir).iniPath;
    // A settings file that names no language leaves it to the locale, as
    // for Lanvoy and Sorlet.
    const bool named = !cncsys::getProfileString("Language", "Lang", "", ini).empty();
    const long lang = named ? cncsys::getProfileInt("Language", "Lang", 0, ini)
                            : (userLanguage() == Language::Chinese ? 0 : 1);
    return cncsys::definitionFilePath(dir, static_cast<int>(lang));
}

const cncsys::CncSysConfig* modelNamed(const cncsys::CncSysConfigTable& definitions,
                                       const std::string& name, std::string& why)
{
    const auto& systems = definitions.systems();
    // The first model whose name matches by sameText wins; with none, why lists every model the
    // file has.
    const auto def = std::find_if(systems.begin(), systems.end(),
                                  [&](const auto& d) { return cncsys::sameText(d.name, name); });
    if (def != systems.end())
        return &*def;
    std::string names;
    for (const auto& d : systems)
        names += (names.empty() ? "" : ", ") + ("\"" + shownText(d.name) + "\"");
    why = shownText(name) + " names no CNC model of " + definitions.path() + " (it has " + names +
          ")";
    return nullptr;
}

int runProjectCommand(const Options& o, const platform::Event& stop)
{
    if (o.command == "new-project")
        return newProject(o, stop);
    // send-project names the project as its first argument; the receive names it with --project.
    const std::string file = o.command == "send-project" ? o.args.front() : o.project;
    std::error_code ec;
    const fs::path full = fs::absolute(platform::pathFromUtf8(file), ec);
    // The path is made absolute and normalized when that works, else kept as given.
    Project p(ec ? file : platform::utf8Of(full.lexically_normal()), definitionsPath(o));
    // Repeated files are dropped only for send-project, so that a file is sent once.
    if (const int status = load(p, stop, o.command == "send-project"))
        return status;
    if (const int bad = checkLink(o, p.def))
        return bad;
    return o.command == "send-project" ? sendProject(o, stop, p) : receiveProject(o, stop, p);
}

} // namespace cli
