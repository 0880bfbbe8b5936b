#pragma once

// For C++ callers: descriptors for Halvern_SendFiles, Halvern_ReceiveFiles
// and Halvern_DelCncFiles together with the 261-byte buffers they point to.

#include "halvern/halvern.h"

#include <array>
#include <deque>
#include <string>
#include <vector>

namespace halvern {

class ModemFileList {
public:
    // Texts longer than a buffer are cut to 260 bytes.
    void add(const std::string& first, const std::string& second, const std::string& third,
             std::uint8_t area, std::uint32_t size = 0, bool overwrite = false)
    {
        auto& buffers = m_buffers.emplace_back();
        first.copy(buffers[0].data(), HALVERN_PATH_BUFFER - 1);
        second.copy(buffers[1].data(), HALVERN_PATH_BUFFER - 1);
        third.copy(buffers[2].data(), HALVERN_PATH_BUFFER - 1);
        ModemFileDesc d{};
        d.area = area;
        d.fileClass = 1;
        d.size = size;
        d.one20 = d.one21 = 1;
        d.overwrite = overwrite ? HALVERN_OVERWRITE : 0;
        m_files.push_back(d);
    }

    ModemFileDesc* data()
    {
        for (std::size_t i = 0; i < m_files.size(); ++i) {
            m_files[i].first = m_buffers[i][0].data();
            m_files[i].second = m_buffers[i][1].data();
            m_files[i].third = m_buffers[i][2].data();
        }
        return m_files.data();
    }
    int count() const { return static_cast<int>(m_files.size()); }

private:
    std::deque<std::array<std::array<char, HALVERN_PATH_BUFFER>, 3>> m_buffers;
    std::vector<ModemFileDesc> m_files;
};

} // namespace halvern
