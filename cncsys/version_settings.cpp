/*
 * Reads the [Versions] section of an ini file into VersionSettings, starting from the struct's
 * defaults and passing each key its default and its allowed range.
 */
#include "version_settings.h"

#include "profile.h"

namespace cncsys {

VersionSettings VersionSettings::read(const std::string& iniPath)
{
    VersionSettings s;
    const ProfileDocument ini = ProfileDocument::load(iniPath);
    constexpr char kSection[] = "Versions";
    s.limits.perFile = static_cast<int>(ini.integer(kSection, "PerFile", s.limits.perFile, 1, 10000));
    // TotalMB is kept in megabytes, so the byte default is shifted down 20 bits and the result
    // back up: 512 gives 512 << 20 = 536870912 bytes, and the cap of 1 << 20 megabytes keeps the
    // shift within 64 bits.
    s.limits.totalBytes = static_cast<std::uint64_t>(ini.integer(
                              kSection, "TotalMB", static_cast<std::int64_t>(s.limits.totalBytes >> 20), 1,
                              1 << 20))
                          << 20;
    s.keepCncCopy = ini.integer(kSection, "KeepCncCopy", s.keepCncCopy ? 1 : 0, 0, 1) != 0;
    // Read in kilobytes the same way: the default 1 << 20 bytes goes in as 1024.
    s.cncCopyLargest = static_cast<std::uint64_t>(ini.integer(
                           kSection, "CncCopyLargestKB", static_cast<std::int64_t>(s.cncCopyLargest >> 10),
                           1, 1 << 20))
                       << 10;
    return s;
}

} // namespace cncsys
