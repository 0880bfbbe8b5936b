/*
 * Moves text between the edit buffer's bytes and the desktop clipboard's Unicode text. Double-byte
 * mode uses GBK when the codec exists and converts without error; otherwise each byte maps to one
 * Latin-1 character. QtClipboard's three methods pass through these two functions, using the mode
 * fixed at construction.
 */
#include "qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringDecoder>
#include <QStringEncoder>

namespace editor {

QString bytesToText(const QByteArray& bytes, bool doubleByte)
{
    if (doubleByte) {
        QStringDecoder decoder("GBK");
        if (decoder.isValid()) {
            QString text = decoder.decode(bytes);
            // A decode error falls through to Latin-1, which has a character for every byte value,
            // so no byte of the buffer is lost.
            if (!decoder.hasError())
                return text;
        }
    }
    return QString::fromLatin1(bytes);
}

QByteArray textToBytes(const QString& text, bool doubleByte)
{
    if (doubleByte) {
        QStringEncoder encoder("GBK");
        if (encoder.isValid()) {
            QByteArray bytes = encoder.encode(text);
            if (!encoder.hasError())
                return bytes;
        }
    }
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        // Characters above 0xFF have no single-byte form here and are skipped, so the result can
        // be shorter than the text.
        if (c.unicode() <= 0xFF)
            bytes.append(static_cast<char>(c.unicode()));
    }
    return bytes;
}

bool QtClipboard::hasText() const
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr && data->hasText();
}

std::string QtClipboard::text() const
{
    // The clipboard's text is converted back to the buffer's bytes with the control's mode.
    return textToBytes(QGuiApplication::clipboard()->text(), m_doubleByte).toStdString();
}

void QtClipboard::setText(const std::string& text)
{
    const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    QGuiApplication::clipboard()->setText(bytesToText(bytes, m_doubleByte));
}

} // namespace editor
