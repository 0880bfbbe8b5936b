/*
 * Checks where the configuration and data folders come from. On Windows they are the roaming and
 * local application data, with "/" separators. Elsewhere they come from XDG_CONFIG_HOME and
 * XDG_DATA_HOME, else from .config and .local/share under HOME.
 */
#include "platform/user_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#if defined(_WIN32)

// Windows names the folders itself (the known folders); no variable moves them.
TEST(UserFolders, AreTheRoamingAndTheLocalApplicationData)
{
    const std::string config = platform::userConfigFolder();
    const std::string data = platform::userDataFolder();
    // A drive path such as C:/... has ':' at index 1. The size check avoids reading past a short
    // result.
    EXPECT_EQ(config.size() > 2 ? config[1] : ' ', ':') << config; // absolute, with a drive
    EXPECT_NE(config, data);
    for (const std::string& folder : {config, data})
        EXPECT_EQ(folder.find('\\'), std::string::npos) << folder; // "/" as everywhere
    EXPECT_NE(config.find("Roaming"), std::string::npos) << config;
    EXPECT_NE(data.find("Local"), std::string::npos) << data;
}

#else

namespace {

// Sets (or, with nothing, unsets) an environment variable for one scope.
class EnvScope {
public:
    // The earlier value, if there is one, is kept so the destructor can restore it. Only the
    // pointer to the name is kept, so the name must outlive the scope.
    EnvScope(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvScope()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace

TEST(UserFolders, FollowTheXdgVariablesThenTheHomeFolder)
{
    struct Row {
        std::optional<std::string> config;
        std::optional<std::string> data;
        std::optional<std::string> home;
        std::string wantConfig;
        std::string wantData;
    };
    // Empty XDG values count as unset, and a trailing slash on HOME is not doubled. With HOME
    // unset or empty, a folder with no XDG value comes back empty.
    const Row rows[] = {
        {"/x/conf", "/x/data", "/home/u", "/x/conf", "/x/data"},
        {std::nullopt, std::nullopt, "/home/u", "/home/u/.config", "/home/u/.local/share"},
        {"", "", "/home/u/", "/home/u/.config", "/home/u/.local/share"}, // empty: unset
        {"/x/conf", std::nullopt, std::nullopt, "/x/conf", ""},
        {std::nullopt, std::nullopt, "", "", ""},
    };
    for (const Row& r : rows) {
        // Each row's variables last for one pass of the loop and are restored at its end.
        const EnvScope config("XDG_CONFIG_HOME", r.config);
        const EnvScope data("XDG_DATA_HOME", r.data);
        const EnvScope home("HOME", r.home);
        EXPECT_EQ(platform::userConfigFolder(), r.wantConfig) << r.wantConfig;
        EXPECT_EQ(platform::userDataFolder(), r.wantData) << r.wantData;
    }
}

#endif
