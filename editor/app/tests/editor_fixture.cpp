/*
 * Builds a test editor over a temporary folder: the constructor writes CNC definitions there,
 * points the app's paths and XDG_DATA_HOME at it and loads the definitions, with the scripted
 * prompter installed throughout. open creates and shows the window, and load opens a file and
 * waits for its loaded signal.
 */
#include "editor_fixture.h"

#include "startup.h"
#include "string_table.h"
#include "test_setup.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace sorlet::test {

Editor::Editor()
{
    // Installed before any window exists, so every prompt goes to the script.
    m_scope = std::make_unique<ui::ScopedPrompter>(prompts);
    write(QStringLiteral("RUZEZ_0.cfg"),
          "[MAIN]\nSupports=3\n"
          "[CNCSYS1]\nName=QT40\nType=1\nProtocol=2001\nDNCPath=1\nPathCount=1\nPath1=/prog,*.NC|*.CNC\n"
          "[CNCSYS2]\nName=QM20\nType=2\nProtocol=2000\nDNCPath=1\n"
          "[CNCSYS3]\nName=QT60\nType=3\nProtocol=2001\nDNCPath=2\n");
    // The transfer journal and the DNC run log go to the test's folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("data"))));
    app.programDir = m_dir.path() + u'/';
    app.iniPath = m_dir.filePath(QStringLiteral("RUZEZ.ini"));
    app.definitionsPath = m_dir.filePath(QStringLiteral("RUZEZ_0.cfg"));
    // Reads the definitions file written above, so that write must come first.
    loadDefinitions(app);
}

Editor::~Editor()
{
    if (m_window) {
        // A pending load finishes and the modified flag is cleared before the window is destroyed.
        m_window->document().waitForLoad();
        m_window->document().setModified(false);
    }
    m_window.reset();
}

QString Editor::write(const QString& name, const std::string& bytes) const
{
    QFile file(m_dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return file.fileName();
}

MainWindow& Editor::open()
{
    m_window = std::make_unique<MainWindow>(app);
    m_window->resize(800, 600);
    m_window->show();
    return *m_window;
}

bool Editor::load(const QString& file)
{
    // The spy exists before openFile, so a loaded signal sent during that call is caught; the
    // isEmpty check then skips waiting.
    QSignalSpy loaded(&document(), &Document::loaded);
    if (!m_window->openFile(file))
        return false;
    if (loaded.isEmpty() && !loaded.wait(60000))
        return false;
    // Result is the loaded signal's first argument, read as a bool.
    return loaded.front().front().toBool();
}

QStringList Editor::takeMessages()
{
    const QStringList texts = prompts.messageTexts();
    prompts.messages.clear();
    return texts;
}

void loadLanguage(int lang)
{
    QVERIFY(ui::test::useLanguage(SUITE_BIN_DIR, QStringLiteral("Sorlet"), lang, applyLanguage));
}

QString text(int id) { return ui::res(id); }

std::string numberedLines(int count, int first)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += "N" + std::to_string(first + i) + " G01 X" + std::to_string(i % 97) + "\r\n";
    return out;
}

} // namespace sorlet::test
