#pragma once

// Two programs side by side, as both programs show them: rows aligned so
// that equal lines stand level, lines changed, added and removed marked by
// colour and by a marker column ("!" changed, "-" only on the left, "+" only
// on the right) so that the view reads without colour too, the changed part
// inside a changed line marked darker, the line numbers of both sides,
// stepping from difference to difference, and a summary line.
//
// The left program is the older one (a kept version, another file, the
// CNC's copy), the right one the newer: a line only on the right is
// "added", one only on the left "removed".
//
// The difference is computed on a worker thread and only the rows in sight
// are painted, so that programs of half a million lines keep the window
// alive; ready() says when the result is shown.

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QThread;

namespace ui {

// The view's texts in the program's language. Counts are numbered inserts
// ("%1"), filled by formatMessage.
struct DifferenceTexts
{
    QString previous;    // button: "Previous difference"
    QString next;        // button: "Next difference"
    QString comparing;   // while the worker runs: "Comparing..."
    QString identical;   // "The programs are identical."
    QString summaryOne;  // "1 difference: %1" (%1 the parts below)
    QString summaryMany; // "%1 differences: %2"
    QString changedOne;  // "1 line changed"
    QString changedMany; // "%1 lines changed"
    QString added;       // "%1 added"
    QString removed;     // "%1 removed"
    QString separator;   // between the parts: ", "
    QString cut;         // "The comparison was cut at line %1: the rest is shown as replaced."
    QString close;       // the dialog's button

    // The texts from a program's string table, where they stand under
    // twelve ids in a row from `previousId` (previous ... cut, in the order
    // above), with the close button's own id.
    static DifferenceTexts fromTable(int previousId, int closeId);
};

// One row of the aligned view. Lines count from 0; -1 where the side has
// no line in this row.
struct DifferenceRow
{
    enum Kind : unsigned char { Same, Changed, Added, Removed };
    int left = -1;
    int right = -1;
    Kind kind = Same;
};

// The changed middle of a changed row, in bytes of each side's line: from
// `start`, `leftLength` bytes on the left against `rightLength` on the right.
struct InlineRange
{
    int start = 0;
    int leftLength = 0;
    int rightLength = 0;
};

namespace detail {
struct Comparison;
class DifferencePane;
} // namespace detail

// Children: "differencePane" (the scroll area with both sides),
// "summaryLabel", "previousButton", "nextButton". Keys: F8 or Alt+Down for
// the next difference, Shift+F8 or Alt+Up for the previous one.
class DifferenceView : public QWidget
{
    Q_OBJECT
public:
    explicit DifferenceView(const DifferenceTexts& texts, QWidget* parent = nullptr);
    ~DifferenceView() override;

    // The names above each side (a file's path, "version 3 of ...").
    void setTitles(const QString& left, const QString& right);
    QString leftTitle() const { return m_leftTitle; }
    QString rightTitle() const { return m_rightTitle; }

    // Draws bytes of 160 and above in pairs as GBK characters; otherwise
    // each byte is one Latin-1 character.
    void setDoubleByte(bool on);
    bool doubleByte() const { return m_doubleByte; }

    // Starts comparing the programs' bytes; the rows shown until now stay
    // until the new result is ready. A comparison started earlier and still
    // running is dropped.
    void compare(const QByteArray& left, const QByteArray& right);

    // Whether the newest comparison is done and shown.
    bool isReady() const;

    // The result: rows, differences (a difference is a run of rows that
    // are not Same, the first row of each), counts of lines by kind.
    int rowCount() const;
    DifferenceRow row(int index) const;
    int differenceCount() const;
    int differenceRow(int index) const;
    int changedLines() const;
    int addedLines() const;
    int removedLines() const;
    bool isCut() const;
    int cutLine() const; // the left's line (from 1) where the cut fell
    // The changed middle of a Changed row; an empty range for other rows.
    InlineRange inlineRange(int row) const;
    // The bytes of a side's line (left when `left`), without its line end.
    QByteArray lineBytes(bool left, int line) const;

    // The difference stepped to, -1 before the first step; the first one is
    // taken when a result is ready.
    int currentDifference() const { return m_current; }
    // The first row in sight and how many rows are in sight.
    int topRow() const;
    int visibleRows() const;

    QString summary() const;

public slots:
    void nextDifference();
    void previousDifference();
    // Steps to difference `index` and brings it into sight.
    void goToDifference(int index);

signals:
    // The newest comparison is done and shown.
    void ready();
    void currentDifferenceChanged(int index);

private:
    void adopt(std::shared_ptr<const detail::Comparison> result);
    void updateSummary();
    void updateButtons();
    int nextFrom() const;
    int previousFrom() const;

    DifferenceTexts m_texts;
    QString m_leftTitle, m_rightTitle;
    bool m_doubleByte = false;
    std::shared_ptr<const detail::Comparison> m_result;
    int m_current = -1;
    unsigned m_generation = 0;
    unsigned m_shownGeneration = 0;
    std::vector<QThread*> m_workers;

    detail::DifferencePane* m_pane = nullptr;
    QLabel* m_summary = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
};

// A window around the view with a Close button ("closeButton"); not modal
// by itself, so that it can stand beside the program.
class DifferenceDialog : public QDialog
{
    Q_OBJECT
public:
    DifferenceDialog(const DifferenceTexts& texts, const QString& caption,
                     QWidget* parent = nullptr);

    DifferenceView* view() const { return m_view; }

private:
    DifferenceView* m_view = nullptr;
};

} // namespace ui
