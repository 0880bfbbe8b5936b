#pragma once

// The desktop clipboard as the edit state's text store. The buffer keeps
// bytes; they cross to the desktop as GBK text in double-byte mode and as
// Latin-1 otherwise, so that every byte survives the round trip.

#include "clipboard.h"

#include <QByteArray>
#include <QString>

#include <string>

namespace editor {

// Bytes of a line as characters for the screen and the clipboard.
QString bytesToText(const QByteArray& bytes, bool doubleByte);
// Characters back to the buffer's bytes; characters with no byte form are
// dropped.
QByteArray textToBytes(const QString& text, bool doubleByte);

class QtClipboard : public editbuf::Clipboard {
public:
    explicit QtClipboard(bool doubleByte) : m_doubleByte(doubleByte) {}
    bool hasText() const override;
    std::string text() const override;
    void setText(const std::string& text) override;

private:
    bool m_doubleByte;
};

} // namespace editor
