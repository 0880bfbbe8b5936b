/*
 * Builds the transfer progress dialog and mirrors a TransferProgress snapshot into it. The
 * constructor creates every widget once: the file list on top, a group of labelled state rows, and
 * a group with the current file's and the whole transfer's bars. refresh rewrites those widgets
 * from the counters each time it is called, while setStateText and setLastError fill the two rows
 * refresh leaves alone. 64-bit byte counts are scaled into QProgressBar's int range by the helpers
 * at the top. The Cancel button, Escape and the close box all end in cancelRequested without the
 * dialog hiding itself, and the read-back accessors return exactly what the widgets show.
 */
#include "progress_window.h"

#include "string_ids.h"
#include "string_table.h"
#include "text_format.h"
#include "transfer_ids.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lanvoy {
namespace {

// Bars count in units small enough for int, whatever the sizes.
int barValue(std::uint64_t value, std::uint64_t maximum)
{
    // Ranges up to INT32_MAX are used as they are. The value is clamped to the maximum, so a count
    // that runs past its range shows a full bar instead of a value the bar would ignore.
    if (maximum <= static_cast<std::uint64_t>(INT32_MAX))
        return static_cast<int>(std::min(value, maximum));
    // Larger ranges are divided by one more than the number of INT32_MAX that fit. For a maximum
    // of 5,000,000,000 the divisor is 5,000,000,000 / 2,147,483,647 + 1 = 3, giving 1,666,666,666.
    // Clamping before dividing keeps the value at or below the maximum scaled the same way.
    return static_cast<int>(std::min(value, maximum) / (maximum / INT32_MAX + 1));
}

// A range not known yet shows an empty bar, not Qt's busy one.
int barMaximum(std::uint64_t maximum)
{
    // A 0..0 range is what Qt draws as a busy bar; 0..1 with value 0 is an empty one. Other maxima
    // go through barValue so they scale exactly as the values do.
    return maximum == 0 ? 1 : barValue(maximum, maximum);
}

// "12.5 kB/s, 0:42 left" when the whole size is known, "12.5 kB/s" when not,
// nothing before the speed has been measured.
QString speedLine(const TransferProgress& p)
{
    const QString speed = QString::fromStdString(p.kbPerSecondText());
    // An empty speed text means nothing has been measured yet, so the row stays blank instead of
    // showing a format with nothing in it.
    if (speed.isEmpty())
        return {};
    // secondsLeft gives no value when the remaining time can't be worked out; only the speed is
    // shown then.
    if (const auto left = p.secondsLeft())
        return ui::formatText(
            ui::res(ids::kSpeedKbLeft),
            {speed, QString::fromStdString(TransferProgress::durationText(*left))});
    return ui::formatText(ui::res(ids::kSpeedKb), {speed});
}

} // namespace

ProgressWindow::ProgressWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("progressWindow"));
    setWindowTitle(ui::res(ids::kProgressTitle));
    setModal(false);

    m_files = new QListWidget(this);
    m_files->setObjectName(QStringLiteral("fileList"));
    // Tall enough for about six rows of text.
    m_files->setMinimumHeight(fontMetrics().height() * 6);

    auto* stateBox = new QGroupBox(ui::res(ids::kProgressState), this);
    auto* stateGrid = new QGridLayout(stateBox);
    m_state = new QLabel(stateBox);
    m_lastError = new QLabel(stateBox);
    m_retries = new QLabel(QStringLiteral("0"), stateBox);
    m_speed = new QLabel(stateBox);
    m_state->setObjectName(QStringLiteral("stateText"));
    m_lastError->setObjectName(QStringLiteral("lastError"));
    m_retries->setObjectName(QStringLiteral("retries"));
    m_speed->setObjectName(QStringLiteral("speed"));
    // Each state row is a caption from the string table in column 0 and its value label in column
    // 1. Column 1 takes all spare width.
    const std::pair<int, QLabel*> rows[] = {{ids::kProgressNow, m_state},
                                            {ids::kProgressLastError, m_lastError},
                                            {ids::kProgressRetries, m_retries},
                                            {ids::kProgressSpeed, m_speed}};
    int row = 0;
    for (const auto& [id, value] : rows) {
        stateGrid->addWidget(new QLabel(ui::res(id), stateBox), row, 0);
        stateGrid->addWidget(value, row++, 1);
    }
    stateGrid->setColumnStretch(1, 1);

    m_fileGroup = new QGroupBox(ui::res(ids::kProgressFile), this);
    m_fileGroup->setObjectName(QStringLiteral("fileGroup"));
    auto* fileGrid = new QGridLayout(m_fileGroup);
    m_done = new QLabel(m_fileGroup);
    m_size = new QLabel(m_fileGroup);
    m_fileBar = new QProgressBar(m_fileGroup);
    m_fileBar->setObjectName(QStringLiteral("fileBar"));
    m_fileBar->setTextVisible(false);
    // Starts at 0..1 with no value, so the bar is empty rather than busy until the first refresh
    // sets the real range.
    m_fileBar->setRange(0, 1);
    m_totalBar = new QProgressBar(m_fileGroup);
    m_totalBar->setObjectName(QStringLiteral("totalBar"));
    m_totalBar->setTextVisible(false);
    m_totalBar->setRange(0, 1);
    m_percent = new QLabel(QStringLiteral("0%"), m_fileGroup);
    m_percent->setObjectName(QStringLiteral("percent"));
    // Wide enough for "100%" plus a small margin, so the label keeps its width as the percentage
    // grows.
    m_percent->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 4);
    auto* counts = new QHBoxLayout;
    counts->addWidget(m_done);
    counts->addWidget(m_size);
    counts->addStretch(1);
    // Grid rows: 0 has the caption and the done and size texts, 1 the file bar across all three
    // columns, 2 the total caption, and 3 the total bar over two columns with the percentage in
    // the third.
    fileGrid->addWidget(new QLabel(ui::res(ids::kProgressCurrent), m_fileGroup), 0, 0);
    fileGrid->addLayout(counts, 0, 1, 1, 2);
    fileGrid->addWidget(m_fileBar, 1, 0, 1, 3);
    fileGrid->addWidget(new QLabel(ui::res(ids::kProgressTotal), m_fileGroup), 2, 0);
    fileGrid->addWidget(m_totalBar, 3, 0, 1, 2);
    fileGrid->addWidget(m_percent, 3, 2);
    fileGrid->setColumnStretch(1, 1);

    auto* cancel = new QPushButton(ui::res(ids::kCancel), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // The button only signals; the owner of the window decides what cancelling does.
    connect(cancel, &QPushButton::clicked, this, &ProgressWindow::cancelRequested);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);

    auto* column = new QVBoxLayout(this);
    column->addWidget(m_files, 1);
    column->addWidget(stateBox);
    column->addWidget(m_fileGroup);
    column->addLayout(buttons);
    // Width in average characters, so it follows the font rather than a pixel count.
    setMinimumWidth(fontMetrics().averageCharWidth() * 64);
}

void ProgressWindow::refresh(const TransferProgress& p)
{
    const auto& lines = p.lines();
    // Rows are matched by index. An index past the list's end is appended, and an existing row is
    // rewritten only when its text differs.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromStdString(lines[i]);
        if (static_cast<int>(i) >= m_files->count())
            m_files->addItem(line);
        else if (m_files->item(static_cast<int>(i))->text() != line)
            m_files->item(static_cast<int>(i))->setText(line);
    }
    // A negative or out-of-range current file, such as before the first file begins, leaves the
    // selection where it was.
    if (p.currentFile() >= 0 && p.currentFile() < m_files->count())
        m_files->setCurrentRow(p.currentFile());
    // "文件 1/n" until the first file begins, then the file's number.
    if (p.fileCount() == 0)
        m_fileGroup->setTitle(ui::res(ids::kProgressFile));
    else if (p.currentFile() < 0 && p.fileNumber() == 1)
        m_fileGroup->setTitle(ui::formatMessage(ui::res(ids::kFileOneOf), {p.fileCount()}));
    else
        m_fileGroup->setTitle(ui::formatMessage(
            ui::res(ids::kFileOf), {p.fileNumber(), QStringLiteral("/%1").arg(p.fileCount())}));
    m_done->setText(QString::fromStdString(p.doneText()));
    m_size->setText(QString::fromStdString(p.sizeText()));
    // The maximum is set before the value because QProgressBar ignores a value outside its current
    // range. Both pass through the same scaling.
    m_fileBar->setMaximum(barMaximum(p.fileBarRange()));
    m_fileBar->setValue(barValue(p.fileBarPos(), p.fileBarRange()));
    m_totalBar->setMaximum(barMaximum(p.overallBarRange()));
    m_totalBar->setValue(barValue(p.overallBarPos(), p.overallBarRange()));
    m_percent->setText(QString::number(p.percent()) + u'%');
    m_retries->setText(QString::number(p.retries()));
    m_speed->setText(speedLine(p));
}

void ProgressWindow::setStateText(const QString& text)
{
    m_state->setText(text);
}

void ProgressWindow::setLastError(const QString& text)
{
    m_lastError->setText(text);
}

void ProgressWindow::reject()
{
    // Overrides QDialog::reject so Escape and the close box only emit the signal. QDialog::reject
    // is not called, so the window stays up until its owner acts.
    emit cancelRequested();
}

// These accessors read back the widgets themselves, so callers get the formatted text exactly as
// shown.
QString ProgressWindow::fileLabel() const
{
    return m_fileGroup->title();
}
QString ProgressWindow::doneText() const
{
    return m_done->text();
}
QString ProgressWindow::sizeText() const
{
    return m_size->text();
}
QString ProgressWindow::percentText() const
{
    return m_percent->text();
}
QString ProgressWindow::speedText() const
{
    return m_speed->text();
}
QString ProgressWindow::retriesText() const
{
    return m_retries->text();
}
QString ProgressWindow::stateText() const
{
    return m_state->text();
}
QString ProgressWindow::lastErrorText() const
{
    return m_lastError->text();
}

QStringList ProgressWindow::lines() const
{
    // Item texts in list order, including any rows refresh has not rewritten.
    QStringList out;
    for (int i = 0; i < m_files->count(); ++i)
        out << m_files->item(i)->text();
    return out;
}

} // namespace lanvoy
