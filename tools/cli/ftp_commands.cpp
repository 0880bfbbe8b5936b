/*
 * Runs ls, put, get and rm against a control's FTP server, and ftp-login. The account is built
 * from the host, or from the four address bytes, plus the port, user and folder. ftp-login stores
 * a password read from standard input under a key made from user, host and port. Every other
 * command takes its password from LANVOY_FTP_PASSWORD or that stored entry, then works through one
 * ftp::Client. Transfers go argument by argument, each recorded in the transfer journal and
 * reported by say, and the exit status gathers their outcomes.
 */
#include "ftp_commands.h"

#include "commands.h"
#include "journal.h"
#include "local_files.h"
#include "shown_text.h"
#include "transfer_items.h"

#include "ftp_client.h"
#include "ftp_passwords.h"
#include "paths.h"
#include "version_index.h"
#include "settings_location.h"

#include "platform/partial_file.h"
#include "platform/utf8_path.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace cli {
namespace {

std::string hostOf(const Options& o)
{
    if (!o.host.empty())
        return o.host;
    return std::to_string(o.address[0]) + "." + std::to_string(o.address[1]) + "." +
           std::to_string(o.address[2]) + "." + std::to_string(o.address[3]);
}

std::string settingsFile()
{
    // The settings ini path; ftpPasswordFile derives the password file's location from it.
    return cncsys::settingsLocation(cncsys::ProgramDirectory()).iniPath;
}

void say(const Options& o, const TransferItem& item, bool sending)
{
    const std::string name = shownText(item.cnc);
    // Done goes to standard output with its byte count, plus the local path for a receive. Skipped
    // also goes to standard output. Failed, cancelled and any other outcome go to standard error
    // with item.why.
    switch (item.outcome) {
    case Outcome::Done:
        std::printf("%s %s (%llu bytes)%s\n", sending ? "sent" : "received", name.c_str(),
                    static_cast<unsigned long long>(item.bytes),
                    sending ? "" : (" -> " + shownPath(item.local)).c_str());
        break;
    case Outcome::Skipped: std::printf("skipped %s: %s\n", name.c_str(), item.why.c_str()); break;
    default:
        std::fprintf(stderr, "lanvoy-cli: %s %s: %s\n", sending ? "cannot send" : "cannot receive",
                     name.c_str(), item.why.c_str());
        break;
    }
    (void)o;
}

int login(const Options& o, const std::string& account)
{
    std::string password;
    // Only one line is read. End of input or an empty line is refused, so nothing empty is ever
    // stored.
    if (!std::getline(std::cin, password) || password.empty()) {
        std::fprintf(stderr, "lanvoy-cli: ftp-login reads the password from standard input\n");
        return kExitFailed;
    }
    // Drops a trailing carriage return, so a password piped with CRLF line endings does not keep
    // it.
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    const std::string ini = settingsFile();
    std::string why;
    if (!cncsys::storeFtpPassword(ini, account, password, why)) {
        std::fprintf(stderr, "lanvoy-cli: cannot keep the password in %s: %s\n",
                     shownPath(cncsys::ftpPasswordFile(ini)).c_str(), why.c_str());
        return kExitFailed;
    }
    std::printf("password kept for %s in %s\n", shownText(account).c_str(),
                shownPath(cncsys::ftpPasswordFile(ini)).c_str());
    (void)o;
    return kExitOk;
}

} // namespace

int runFtpCommand(const Options& o, const platform::Event& stop)
{
    ftp::Account account{hostOf(o), o.port, o.ftpUser, {}, o.ftpFolder};
    // The key joins user, host and port, so a later command finds the stored password only if it
    // gives the same three.
    const std::string key = cncsys::ftpAccount(o.ftpUser, account.host, o.port);
    if (o.command == "ftp-login")
        return login(o, key);

    // The environment variable wins over the stored password. An empty value counts as unset.
    if (const char* given = std::getenv("LANVOY_FTP_PASSWORD"); given && *given) {
        account.password = given;
    } else if (const auto kept = cncsys::ftpPassword(settingsFile(), key)) {
        account.password = *kept;
    } else {
        std::fprintf(stderr,
                     "lanvoy-cli: no password kept for %s: keep one with lanvoy-cli --ftp %s "
                     "--user %s ftp-login (it reads it from standard input)\n",
                     shownText(key).c_str(), shownText(account.host + ":" + std::to_string(o.port)).c_str(),
                     shownText(o.ftpUser).c_str());
        return kExitFailed;
    }
    ftp::Client client(account, &stop);
    // The timeout is never below one second: --timeout 200 gives 1000 ms.
    client.setTimeoutMs(std::max(o.timeoutMs, 1000));

    if (o.command == "ls") {
        std::vector<std::string> names;
        const ftp::Outcome out = client.list(names);
        if (!out.ok) {
            std::fprintf(stderr, "lanvoy-cli: cannot list %s: %s\n",
                         shownText(client.folderUrl()).c_str(), out.why.c_str());
            // A cancelled listing gets its own exit status rather than plain failure.
            return out.cancelled ? kExitCancelled : kExitFailed;
        }
        for (const std::string& name : names)
            std::printf("%s\n", shownText(name).c_str());
        return kExitOk;
    }

    int status = kExitOk;
    if (o.command == "rm") {
        // Every name is tried even after a failure. The status is that of the last name that
        // failed.
        for (const std::string& name : o.args) {
            const ftp::Outcome out = client.remove(name);
            if (out.ok) {
                std::printf("deleted %s\n", shownText(name).c_str());
                continue;
            }
            std::fprintf(stderr, "lanvoy-cli: cannot delete %s: %s\n", shownText(name).c_str(),
                         out.why.c_str());
            status = out.cancelled ? kExitCancelled : kExitFailed;
        }
        return status;
    }

    // Every command reaching this point other than put is handled as a receive.
    const bool sending = o.command == "put";
    Journal journal(o, o.cncModel);
    for (const std::string& arg : o.args) {
        TransferItem item;
        // Once `stop` is set, each remaining argument is journaled as cancelled without contacting
        // the server, and say is not called for it.
        if (stop.isSet()) {
            item.cnc = arg;
            item.outcome = Outcome::Cancelled;
            journal.record(sending, item);
            status = kExitCancelled;
            continue;
        }
        if (sending) {
            item.local = arg;
            // The name on the control is the local file's last path component.
            item.cnc = platform::utf8Of(platform::pathFromUtf8(arg).filename());
            std::string why;
            const auto text = readWholeFile(arg, why);
            if (!text) {
                item.fail(why);
            } else {
                const std::vector<std::uint8_t> bytes(text->begin(), text->end());
                const ftp::Outcome out = client.send(item.cnc, bytes);
                if (out.ok) {
                    item.outcome = Outcome::Done;
                    item.bytes = bytes.size();
                } else if (out.cancelled) {
                    item.outcome = Outcome::Cancelled;
                } else {
                    item.fail(out.why);
                }
            }
        } else {
            item.cnc = arg;
            // Files land in --to, or in the current folder; the local path is that folder joined
            // with the remote name.
            const std::filesystem::path folder = platform::pathFromUtf8(o.to.empty() ? "." : o.to);
            item.local = platform::utf8Of(folder / platform::pathFromUtf8(arg));
            // A name that is not plain is refused before any folder is made or any bytes are
            // fetched.
            if (!ftp::isPlainName(arg)) {
                item.fail("not a file name the control can give");
            } else if (const auto bad = makeFolder(platform::utf8Of(folder))) {
                item.fail(*bad);
            } else if (std::filesystem::exists(platform::pathFromUtf8(item.local)) &&
                       o.overwrite == Overwrite::Never) {
                item.skip("the local file exists");
            } else {
                std::vector<std::uint8_t> bytes;
                const ftp::Outcome out = client.receive(arg, bytes);
                if (out.ok) {
                    // The file about to be overwritten is handed to the journal first, before
                    // writeWhole replaces it.
                    if (std::filesystem::exists(platform::pathFromUtf8(item.local)))
                        journal.keepReplaced(item, stop);
                    if (std::string why; !cncsys::versions::writeWhole(
                            item.local,
                            {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, why)) {
                        item.fail(why);
                    } else {
                        item.outcome = Outcome::Done;
                        item.bytes = bytes.size();
                    }
                } else if (out.cancelled) {
                    item.outcome = Outcome::Cancelled;
                } else {
                    item.fail(out.why);
                }
            }
        }
        journal.record(sending, item);
        say(o, item, sending);
        // A failure raises only a clean status to failed. A cancellation overrides any status, so
        // a cancelled run ends as cancelled even after failures.
        if (item.outcome == Outcome::Failed && status == kExitOk)
            status = kExitFailed;
        if (item.outcome == Outcome::Cancelled)
            status = kExitCancelled;
    }
    return status;
}

} // namespace cli
