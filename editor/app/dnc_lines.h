#pragma once

// The lines of the open program as the DNC feeder reads them: any line
// ahead of the DNC cursor, file-backed lines read from the program. Lines
// of the edit state never exceed what a block carries.

#include "edit_state.h"
#include "feeder.h"

#include <string>

namespace sorlet {

class DncLines : public dncfeed::LineSource {
public:
    explicit DncLines(editbuf::EditState& state) : m_state(state) {}
    std::size_t lineCount() const override
    {
        return static_cast<std::size_t>(m_state.GetLineCount());
    }
    // Valid until the next call.
    std::string_view line(std::size_t index) const override
    {
        m_scratch = m_state.DncLineAt(static_cast<int>(index));
        return m_scratch;
    }
    std::size_t lengthBound() const override { return editbuf::kMaxLineLength; }

private:
    editbuf::EditState& m_state;
    mutable std::string m_scratch;
};

} // namespace sorlet
