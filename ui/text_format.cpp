/*
 * Expands printf-style conversions and numbered inserts in a text from a list of QVariant
 * arguments, without calling printf. Both public functions scan the text one character at a time.
 * Each conversion spec goes to readConversion, which fills a Conversion record, and then to
 * convert, which renders one argument with sign, width and padding. formatText takes arguments in
 * order, while formatMessage picks them by a 1-based number and defaults to a string conversion. A
 * spec that fails to parse or has no argument is copied into the output as written.
 */
#include "text_format.h"

#include <vector>

namespace ui {
namespace {

struct Conversion
{
    bool left = false;
    bool zero = false;
    QChar sign;
    int width = 0;
    // -1 means no precision was given; a bare "." with no digits makes it 0.
    int precision = -1;
    QChar conversion;
};

// Reads flags, width, precision, length and conversion from `f` at `i`
// (just past the "%"); false when no conversion follows.
bool readConversion(const QString& f, qsizetype& i, Conversion& s)
{
    // Flags may repeat in any order; a later '+' or ' ' replaces an earlier one.
    for (; i < f.size(); ++i) {
        const QChar c = f[i];
        if (c == u'-')
            s.left = true;
        else if (c == u'0')
            s.zero = true;
        else if (c == u'+' || c == u' ')
            s.sign = c;
        else
            break;
    }
    // A leading '0' has already been taken as a flag, so "%08d" gives zero=true and width 8.
    for (; i < f.size() && f[i].isDigit(); ++i)
        s.width = s.width * 10 + f[i].digitValue();
    if (i < f.size() && f[i] == u'.') {
        s.precision = 0;
        for (++i; i < f.size() && f[i].isDigit(); ++i)
            s.precision = s.precision * 10 + f[i].digitValue();
    }
    // Length modifiers are skipped and have no effect on the result.
    while (i < f.size() && (f[i] == u'l' || f[i] == u'h' || f[i] == u'I' || f[i] == u'z'))
        ++i;
    if (i >= f.size())
        return false;
    // The letter is consumed even when unsupported, so the caller's raw copy includes it; '%' is
    // not an accepted conversion here.
    s.conversion = f[i++];
    return QStringLiteral("sdiuxXcf").contains(s.conversion);
}

QString convert(const Conversion& s, const QVariant& arg)
{
    QString body;
    bool numeric = true;
    switch (s.conversion.unicode()) {
    case 's':
        body = arg.toString();
        if (s.precision >= 0)
            body.truncate(s.precision);
        numeric = false;
        break;
    case 'd':
    case 'i':
        body = QString::number(arg.toLongLong());
        break;
    case 'u':
        body = QString::number(arg.toULongLong());
        break;
    case 'x':
        body = QString::number(arg.toULongLong(), 16);
        break;
    case 'X':
        body = QString::number(arg.toULongLong(), 16).toUpper();
        break;
    case 'c':
        // Only the low 16 bits of the value survive the cast.
        body = QChar(static_cast<char16_t>(arg.toUInt()));
        numeric = false;
        break;
    case 'f':
        body = QString::number(arg.toDouble(), 'f', s.precision < 0 ? 6 : s.precision);
        break;
    }
    // For example "%+d" with 5 gives "+5"; a negative number keeps its own minus and gets no extra
    // sign.
    if (numeric && !s.sign.isNull() && !body.startsWith(u'-'))
        body.prepend(s.sign);
    // Width is only a minimum; a longer body is never cut.
    if (body.size() >= s.width)
        return body;
    const qsizetype pad = s.width - body.size();
    if (s.left)
        return body + QString(pad, u' ');
    // Zero padding goes after any sign: "%05d" with -42 inserts two zeros at index 1, giving
    // "-0042". '-' wins over '0', and strings and chars are always padded with spaces.
    if (s.zero && numeric) {
        const qsizetype at = (body.startsWith(u'-') || body.startsWith(u'+')) ? 1 : 0;
        return body.insert(at, QString(pad, u'0'));
    }
    return QString(pad, u' ') + body;
}

} // namespace

QString formatText(const QString& format, std::initializer_list<QVariant> args)
{
    const std::vector<QVariant> list(args);
    std::size_t next = 0;
    QString out;
    for (qsizetype i = 0; i < format.size();) {
        if (format[i] != u'%') {
            out += format[i++];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == u'%') {
            out += u'%';
            i += 2;
            continue;
        }
        qsizetype j = i + 1;
        Conversion conv;
        // For example "%q", or a spec past the last argument, is copied as written, up to where
        // readConversion stopped.
        if (!readConversion(format, j, conv) || next >= list.size()) {
            out += format.mid(i, j - i);
            i = j;
            continue;
        }
        // Arguments are used in order, and any left over are ignored.
        out += convert(conv, list[next++]);
        i = j;
    }
    return out;
}

QString formatMessage(const QString& format, std::initializer_list<QVariant> inserts)
{
    const std::vector<QVariant> list(inserts);
    QString out;
    for (qsizetype i = 0; i < format.size();) {
        // A lone '%' at the end of the text is copied as plain text.
        if (format[i] != u'%' || i + 1 >= format.size()) {
            out += format[i++];
            continue;
        }
        if (format[i + 1] == u'%') {
            out += u'%';
            i += 2;
            continue;
        }
        qsizetype j = i + 1;
        int n = 0;
        // Reading stops once n reaches 100, so "%1234" reads 123 and leaves "4" as text.
        for (; j < format.size() && format[j].isDigit() && n < 100; ++j)
            n = n * 10 + format[j].digitValue();
        // "%0", a '%' followed by a non-digit, or a number past the last insert copies the raw
        // text.
        if (n < 1 || static_cast<std::size_t>(n) > list.size()) {
            out += format.mid(i, j - i);
            i = j;
            continue;
        }
        Conversion conv;
        conv.conversion = u's';
        // Without a closing '!', the '!' stays as literal text after the insert. An invalid inner
        // spec, or one with trailing characters, is still consumed, but the insert falls back to
        // %s.
        if (j < format.size() && format[j] == u'!') {
            const qsizetype close = format.indexOf(u'!', j + 1);
            if (close > j) {
                const QString inner = format.mid(j + 1, close - j - 1);
                qsizetype k = 0;
                Conversion parsed;
                if (readConversion(inner, k, parsed) && k == inner.size())
                    conv = parsed;
                j = close + 1;
            }
        }
        // n counts from 1, and the same insert may appear any number of times.
        out += convert(conv, list[static_cast<std::size_t>(n - 1)]);
        i = j;
    }
    return out;
}

} // namespace ui
