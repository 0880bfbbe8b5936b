#pragma once

// The clipboard as the text buffer sees it: a store of one text item. The
// edit control hands in the desktop's clipboard; tests and programs without
// one use MemoryClipboard.

#include <optional>
#include <string>

namespace editbuf {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual bool hasText() const = 0;
    virtual std::string text() const = 0;
    virtual void setText(const std::string& text) = 0;
};

class MemoryClipboard : public Clipboard {
public:
    bool hasText() const override { return m_text.has_value(); }
    std::string text() const override { return m_text.value_or(std::string()); }
    void setText(const std::string& text) override { m_text = text; }
    void clear() { m_text.reset(); }

private:
    std::optional<std::string> m_text;
};

} // namespace editbuf
