/*
 * Fills an id-to-text hash from a language module. load loads the module, resolves its one
 * exported table function, copies the bytes it returns and hands them to parse, which splits them
 * into id<TAB>text lines and unescapes each text. A single table made on first use behind
 * strings() serves every res() lookup, and languageModulePath builds the file name a module is
 * loaded from.
 */
#include "string_table.h"

#include <QLibrary>

namespace ui {
namespace {

// Each language module exports this one C function.
using TableFunction = const char* (*)(unsigned long* size);
constexpr const char* kTableSymbol = "suite_string_table";

// Works on raw bytes and decodes UTF-8 only at the end, so multi-byte characters pass through
// whole. A backslash as the last byte is kept as is; any escaped byte other than n or t stands for
// itself, so "\\\\" gives one backslash and "\\x" gives "x".
QString unescape(QByteArrayView raw)
{
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c != '\\' || i + 1 == raw.size()) {
            out.append(c);
            continue;
        }
        const char next = raw[++i];
        out.append(next == 'n' ? '\n' : next == 't' ? '\t' : next);
    }
    return QString::fromUtf8(out);
}

} // namespace

bool StringTable::load(const QString& path)
{
    QLibrary module(path);
    if (!module.load())
        return false;
    auto table = reinterpret_cast<TableFunction>(module.resolve(kTableSymbol));
    if (!table)
        return false;
    unsigned long size = 0;
    const char* data = table(&size);
    if (!data)
        return false;
    parse(QByteArray(data, static_cast<qsizetype>(size)));
    // The texts are copied; the module stays loaded for the run, like a
    // resource module would.
    return true;
}

void StringTable::parse(const QByteArray& text)
{
    // parse replaces rather than merges: text parsed twice leaves only the second table.
    m_texts.clear();
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.front() == '#')
            continue;
        const qsizetype tab = line.indexOf('\t');
        // A line with no tab, or one starting with a tab (no id), is dropped; so is a non-numeric
        // id. A repeated id keeps its later text.
        if (tab <= 0)
            continue;
        bool ok = false;
        const int id = line.first(tab).toInt(&ok);
        if (ok)
            m_texts.insert(id, unescape(QByteArrayView(line).sliced(tab + 1)));
    }
}

QString StringTable::text(int id) const
{
    const auto it = m_texts.constFind(id);
    return it == m_texts.cend() ? QStringLiteral("???") : *it;
}

StringTable& strings()
{
    static StringTable table;
    return table;
}

QString res(int id)
{
    return strings().text(id);
}

QString languageModulePath(const QString& programDir, const QString& base, int lang)
{
    return programDir + base + QStringLiteral("_res") + QString::number(lang) +
           QStringLiteral(".so");
}

} // namespace ui
