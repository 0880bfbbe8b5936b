#pragma once

// The passwords of FTP controls, kept with the settings: in a file beside
// the settings file ("RUZEZ.ini" -> "RUZEZ.ftp"), one line per account
// ("user@host:port=..."), that only the user may read or write (0600 on
// POSIX). The settings file itself has no protection to lean on, so the
// passwords are not in it; in the file they are obfuscated, not encrypted:
// safe from a glance over a shoulder, not from someone who may read the
// file. No program prints or logs them.

#include <optional>
#include <string>

namespace cncsys {

// "user@host:port", the key of an account's password.
std::string ftpAccount(const std::string& user, const std::string& host, int port);

// The password file of the settings file `iniPath`.
std::string ftpPasswordFile(const std::string& iniPath);

// Keeps the account's password (an empty one removes it); false with the
// reason in `why` when the file cannot be written.
bool storeFtpPassword(const std::string& iniPath, const std::string& account,
                      const std::string& password, std::string& why);

// The account's password; nothing when none is kept.
std::optional<std::string> ftpPassword(const std::string& iniPath, const std::string& account);

} // namespace cncsys
