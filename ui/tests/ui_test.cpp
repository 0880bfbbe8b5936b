// The shared Qt pieces: the owner-window adapter's order, questions from
// another thread and coalescing; string tables and their modules; text
// formatting; the single-instance guard; file filters; the language of a
// settings file that names none.

#include "owner_window_adapter.h"
#include "program_files.h"
#include "prompter.h"
#include "single_instance.h"
#include "string_table.h"
#include "text_format.h"

#include <QtTest>

#include <thread>
#include <vector>

class UiTest : public QObject {
    Q_OBJECT
private slots:
    void postsArriveInOrderOnTheOwnerThread();
    void sendFromAnotherThreadWaitsForTheAnswer();
    void pumpKeepsOnlyTheNewestOfAProgressRun();
    void stringTableParsesEscapesAndMissingIds();
    void languageModulesLoadWithTheSameIds();
    void formatText_data();
    void formatText();
    void formatMessage_data();
    void formatMessage();
    void secondInstanceAsksTheFirstToComeForward();
    void fileFiltersOfferBothCases();
    void localeChoosesTheLanguage_data();
    void localeChoosesTheLanguage();
    void settingsWithoutALanguageFollowTheLocale();
};

namespace {

// One handled message: its id, its wParam and whether the handler ran on the application's thread.
struct Seen {
    unsigned message;
    std::uintptr_t wParam;
    bool onOwnerThread;
};

} // namespace

void UiTest::postsArriveInOrderOnTheOwnerThread()
{
    std::vector<Seen> seen;
    ui::OwnerWindowAdapter adapter([&](unsigned m, std::uintptr_t w, std::intptr_t) {
        seen.push_back({m, w, QThread::currentThread() == qApp->thread()});
        return std::intptr_t{0};
    });
    const CommOwnerWindow* target = adapter.target();
    std::thread worker([target] {
        // Posted from a thread other than the owner's, each carrying its index as wParam so the
        // order can be checked.
        for (std::uintptr_t i = 0; i < 200; ++i)
            CommOwner_Post(target, 9024, i, 0);
    });
    worker.join();
    QVERIFY(seen.empty()); // nothing is handled on the posting thread
    // Waiting runs the event loop, which is where the posted messages are delivered.
    QTRY_COMPARE(seen.size(), std::size_t{200});
    for (std::size_t i = 0; i < seen.size(); ++i) {
        QCOMPARE(seen[i].wParam, i);
        QVERIFY(seen[i].onOwnerThread);
    }
}

void UiTest::sendFromAnotherThreadWaitsForTheAnswer()
{
    std::vector<unsigned> order;
    ui::OwnerWindowAdapter adapter([&](unsigned m, std::uintptr_t w, std::intptr_t) {
        order.push_back(m);
        // 9027 answers 2 * wParam + 1, so 20 gives 41 and 1 gives 3; every other message answers
        // 0.
        return static_cast<std::intptr_t>(m == 9027 ? w * 2 + 1 : 0);
    });
    const CommOwnerWindow* target = adapter.target();
    std::intptr_t answer = -1;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        CommOwner_Post(target, 9024, 1, 0);
        answer = CommOwner_Send(target, 9027, 20, 0);
        done = true;
    });
    // The worker is blocked until the owner thread runs its events.
    QTRY_VERIFY(done.load());
    worker.join();
    QCOMPARE(answer, std::intptr_t{41});
    QCOMPARE(order, (std::vector<unsigned>{9024, 9027})); // the post first
    // On the owner thread a send is answered at once.
    QCOMPARE(CommOwner_Send(target, 9027, 1, 0), std::intptr_t{3});
}

void UiTest::pumpKeepsOnlyTheNewestOfAProgressRun()
{
    std::vector<std::pair<unsigned, std::uintptr_t>> seen;
    ui::OwnerWindowAdapter adapter([&](unsigned m, std::uintptr_t w, std::intptr_t) {
        seen.emplace_back(m, w);
        return std::intptr_t{0};
    });
    // 9026 is marked as a progress message, so a queued run of it collapses to its newest post.
    adapter.setProgressMessages({9026});
    const CommOwnerWindow* t = adapter.target();
    // Of the 50 progress posts before the second 9024 only the last, 5000, is delivered; unmarked
    // posts all arrive and the order around them is kept.
    CommOwner_Post(t, 9024, 1, 0);
    for (std::uintptr_t i = 1; i <= 50; ++i)
        CommOwner_Post(t, 9026, i * 100, 0);
    CommOwner_Post(t, 9024, 2, 0);
    CommOwner_Post(t, 9026, 7000, 0);
    // Pump delivers the queue right away on this thread, as the comparison straight after it
    // shows.
    CommOwner_Pump(t);
    const decltype(seen) expected{{9024, 1}, {9026, 5000}, {9024, 2}, {9026, 7000}};
    QCOMPARE(seen, expected);
}

void UiTest::stringTableParsesEscapesAndMissingIds()
{
    ui::StringTable table;
    // Covers a comment, a CRLF line end, all three escapes, a line without a tab, an empty line
    // and an empty text; the skipped lines leave three ids.
    table.parse("# comment\n15720\t配置工程\r\n15739\tline\\none\\ttab \\\\ back\nbad line\n"
                "\n42\t\n");
    QCOMPARE(table.text(15720), QStringLiteral("配置工程"));
    QCOMPARE(table.text(15739), QStringLiteral("line\none\ttab \\ back"));
    QCOMPARE(table.text(42), QString());
    QCOMPARE(table.text(15721), QStringLiteral("???"));
    QCOMPARE(table.size(), 3);
}

void UiTest::languageModulesLoadWithTheSameIds()
{
    ui::StringTable zh;
    ui::StringTable en;
    QVERIFY(zh.load(ui::languageModulePath(LANGUAGE_MODULE_DIR, "Lanvoy", 0)));
    QVERIFY(en.load(ui::languageModulePath(LANGUAGE_MODULE_DIR, "Lanvoy", 1)));
    QCOMPARE(zh.text(15720), QStringLiteral("配置工程"));
    // Format markers such as %s stay as plain text in the table.
    QCOMPARE(zh.text(15736), QStringLiteral("确定要将工程 \"%s\"从工作区从移除吗?"));
    QVERIFY(en.text(15720) != zh.text(15720));
    // Both languages' modules hold the same number of ids.
    QCOMPARE(zh.size(), en.size());
    ui::StringTable none;
    // No module exists for language 9, so load fails.
    QVERIFY(!none.load(ui::languageModulePath(LANGUAGE_MODULE_DIR, "Lanvoy", 9)));
}

void UiTest::formatText_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("expected");
    // %8u pads on the left to width 8: 1000 becomes four spaces and 1000.
    QTest::newRow("size bytes") << "%8u 字节" << QVariantList{1000u} << "    1000 字节";
    QTest::newRow("size kb") << "%8u 字节 (%0.2f KB)" << QVariantList{2048u, 2.0}
                             << "    2048 字节 (2.00 KB)";
    QTest::newRow("string") << "文件\"%s\"!" << QVariantList{"O0001.CNC"}
                            << "文件\"O0001.CNC\"!";
    // %05d puts the zeros after the sign of -42 to reach width 5; %-4d pads 7 on the right.
    QTest::newRow("zero pad, negative") << "%05d|%-4d|" << QVariantList{-42, 7} << "-0042|7   |";
    // %04X prints 0x8006 as 8006, and %% gives one percent sign.
    QTest::newRow("hex and percent") << "0X%04X 100%%" << QVariantList{0x8006} << "0X8006 100%";
    // A conversion with no argument left, or one not known, is copied through as written.
    QTest::newRow("missing argument stays") << "%s and %d" << QVariantList{"a"} << "a and %d";
    QTest::newRow("unknown conversion stays") << "%q %s" << QVariantList{"x"} << "%q x";
    QTest::newRow("long modifiers") << "%lu %ld" << QVariantList{5u, -5} << "5 -5";
}

void UiTest::formatText()
{
    QFETCH(QString, format);
    QFETCH(QVariantList, args);
    QFETCH(QString, expected);
    QString got;
    // The switch covers the only argument counts the data rows use, one and two.
    switch (args.size()) {
    case 1:
        got = ui::formatText(format, {args[0]});
        break;
    case 2:
        got = ui::formatText(format, {args[0], args[1]});
        break;
    }
    QCOMPARE(got, expected);
}

void UiTest::formatMessage_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");
    // %n!fmt! formats argument n printf-style; %n alone inserts it as is, and numbers may come in
    // any order.
    QTest::newRow("numbered") << "重试 %1!d! 次: %2" << "重试 3 次: 超时";
    QTest::newRow("reordered") << "%2 / %1" << "超时 / 3";
    QTest::newRow("width") << "[%1!4d!]" << "[   3]";
    // Only two arguments are given, so %3 stays as written.
    QTest::newRow("out of range stays") << "%3 %1" << "%3 3";
    QTest::newRow("percent") << "%1%%" << "3%";
}

void UiTest::formatMessage()
{
    QFETCH(QString, format);
    QFETCH(QString, expected);
    QCOMPARE(ui::formatMessage(format, {3, QStringLiteral("超时")}), expected);
}

void UiTest::secondInstanceAsksTheFirstToComeForward()
{
    // The name carries the process id, so separate runs of this test do not reach each other's
    // instance.
    const QString name = QStringLiteral("suite-ui-test-%1").arg(QCoreApplication::applicationPid());
    ui::SingleInstance first(name);
    QVERIFY(first.claim());
    QSignalSpy raised(&first, &ui::SingleInstance::raiseRequested);
    QSignalSpy opened(&first, &ui::SingleInstance::openRequested);
    // The second start waits for the first's answer, so it runs beside the
    // event loop that lets the first answer.
    const auto startSecond = [&](const QStringList& files) {
        bool secondIsFirst = true;
        std::atomic<bool> secondDone{false};
        // A separate thread with its own SingleInstance acts as the later start.
        std::unique_ptr<QThread> second(QThread::create([&] {
            ui::SingleInstance other(name);
            secondIsFirst = other.claim(files);
            secondDone = true;
        }));
        second->start();
        // Waiting runs the event loop, which lets the first instance accept and answer while the
        // thread is blocked.
        QTRY_VERIFY(secondDone.load());
        second->wait();
        // The later claim fails because the first instance answered it.
        QVERIFY(!secondIsFirst);
    };
    startSecond({});
    QTRY_COMPARE(raised.count(), 1);
    // A start without files only asks to come forward; no open request is sent.
    QCOMPARE(opened.count(), 0);

    // Files given to a later start are handed over whole.
    const QStringList files{QStringLiteral("/tmp/工程 一.ncp"), QStringLiteral("/tmp/b.ncp")};
    startSecond(files);
    QTRY_COMPARE(opened.count(), 1);
    // Both paths, one with spaces and Chinese characters, arrive unchanged in one signal.
    QCOMPARE(opened.front().front().toStringList(), files);
    // A start with files also asks to come forward, so both starts are counted.
    QCOMPARE(raised.count(), 2);
}

void UiTest::fileFiltersOfferBothCases()
{
    // Pipe-separated name and pattern pairs become Qt filters: *.* becomes *, each pattern is
    // followed by its other-case form (*.CNC, *.cnc; *.nc, *.NC), and the trailing pipe adds no
    // empty entry.
    QCOMPARE(ui::qtFileFilter(QStringLiteral("所有文件|*.*|程序|*.CNC;*.nc|")),
             QStringLiteral("所有文件 (*);;程序 (*.CNC *.cnc *.nc *.NC)"));
    // A name that already contains parentheses still gets the pattern list appended.
    QCOMPARE(ui::qtFileFilter(QStringLiteral("CNC工程文件(*.ncp)|*.ncp|")),
             QStringLiteral("CNC工程文件(*.ncp) (*.ncp *.NCP)"));
}

namespace {

// The locale variables as a test sets them, put back afterwards.
class LocaleScope
{
public:
    LocaleScope(const QByteArray& all, const QByteArray& messages, const QByteArray& lang)
    {
        const QByteArray values[] = {all, messages, lang};
        for (int i = 0; i < 3; ++i) {
            // Both the value and whether it was set are saved, so a variable that was unset before
            // is unset again rather than left empty.
            m_saved[i] = qgetenv(kNames[i]);
            m_wasSet[i] = qEnvironmentVariableIsSet(kNames[i]);
            // An empty value unsets the variable instead of setting it empty.
            if (values[i].isEmpty())
                qunsetenv(kNames[i]);
            else
                qputenv(kNames[i], values[i]);
        }
    }
    ~LocaleScope()
    {
        for (int i = 0; i < 3; ++i) {
            if (m_wasSet[i])
                qputenv(kNames[i], m_saved[i]);
            else
                qunsetenv(kNames[i]);
        }
    }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

private:
    // In the priority order the data rows check: LC_ALL, then LC_MESSAGES, then LANG.
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    QByteArray m_saved[3];
    bool m_wasSet[3] = {};
};

} // namespace

void UiTest::localeChoosesTheLanguage_data()
{
    QTest::addColumn<QByteArray>("all");
    QTest::addColumn<QByteArray>("messages");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<int>("language");
    // Language 1 is the fallback; 0 is chosen when the language code is zh, with or without a
    // region (zh, zh_CN, zh_TW), but not for zhx_XX.
    QTest::newRow("C.UTF-8") << QByteArray() << QByteArray() << QByteArray("C.UTF-8") << 1;
    QTest::newRow("zh_CN.UTF-8") << QByteArray() << QByteArray() << QByteArray("zh_CN.UTF-8") << 0;
    QTest::newRow("zh_TW") << QByteArray() << QByteArray() << QByteArray("zh_TW") << 0;
    QTest::newRow("zh") << QByteArray() << QByteArray() << QByteArray("zh") << 0;
    QTest::newRow("zh-like") << QByteArray() << QByteArray() << QByteArray("zhx_XX") << 1;
    QTest::newRow("LC_ALL first") << QByteArray("en_GB.UTF-8") << QByteArray("zh_CN")
                                  << QByteArray("zh_CN") << 1;
    // An LC_MESSAGES value of zh outranks an English LANG.
    QTest::newRow("LC_MESSAGES next")
        << QByteArray() << QByteArray("zh_CN.GB2312") << QByteArray("en_US") << 0;
    QTest::newRow("none") << QByteArray() << QByteArray() << QByteArray() << 1;
}

void UiTest::localeChoosesTheLanguage()
{
    QFETCH(QByteArray, all);
    QFETCH(QByteArray, messages);
    QFETCH(QByteArray, lang);
    QFETCH(int, language);
    LocaleScope locale(all, messages, lang);
    QCOMPARE(ui::localeLanguage(), language);
}

void UiTest::settingsWithoutALanguageFollowTheLocale()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("RUZEZ.ini"));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Settings with a workspace section but no language entry.
    file.write("[WorkSpace]\r\nProjectCount=0\r\n");
    file.close();
    // findProgramFiles takes the settings path from RUZEZ_INI, as the iniPath check below
    // confirms.
    qputenv("RUZEZ_INI", QFile::encodeName(ini));
    const QString programDir = dir.filePath(QStringLiteral("bin/"));
    // Under each locale the language follows it, and so does the definitions file: RUZEZ_1.cfg for
    // C.UTF-8, RUZEZ_0.cfg for zh_CN.
    for (const auto& [locale, language] : {std::pair{"C.UTF-8", 1}, std::pair{"zh_CN.UTF-8", 0}}) {
        LocaleScope scope({}, {}, locale);
        const ui::ProgramFiles files = ui::findProgramFiles(programDir);
        QCOMPARE(files.iniPath, ini);
        QCOMPARE(files.lang, language);
        QVERIFY(files.langFromLocale);
        QVERIFY(files.definitionsPath.endsWith(QStringLiteral("RUZEZ_%1.cfg").arg(language)));
    }
    // A language the settings name wins over the locale.
    QVERIFY(ui::storeLanguage(ini, 0));
    LocaleScope english({}, {}, "C.UTF-8");
    const ui::ProgramFiles files = ui::findProgramFiles(programDir);
    QCOMPARE(files.lang, 0);
    QVERIFY(!files.langFromLocale);
    // Unset so later tests do not read this temporary file, which is removed when dir goes out of
    // scope.
    qunsetenv("RUZEZ_INI");
}

QTEST_MAIN(UiTest)
#include "ui_test.moc"
