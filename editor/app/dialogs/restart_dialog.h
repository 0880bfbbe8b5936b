#pragma once

// "从中间启动DNC": what goes to the CNC before the program when DNC starts
// part way. The start line may be changed (to any line, or to where the
// tool in use was changed in); the restart lines that put the machine back
// into the program's state there are listed, each with what it restores,
// and may be edited. What makes the start unsafe is listed too, and then
// Send stays closed until the user confirms having checked the machine.

#include <QDialog>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace sorlet {

// The restart at one start line.
struct RestartPreview
{
    std::vector<std::pair<QString, QString>> preamble; // the line, what it restores
    QStringList warnings;
    QString lineText; // the start line's own text
};

struct RestartSetup
{
    int startLine = 1; // proposed, from 1
    int lineCount = 1;
    int longestLine = 1022; // the longest restart line the CNC takes
    QString context;        // shown first (the run being resumed); empty for none
    std::function<RestartPreview(int line)> preview;
    // Where the tool in use at `line` was changed in (from 1), or 0.
    std::function<int(int line)> toolStart;
};

// Widgets: "startLine", "toolStartButton", "lineText", "preamble" (a table:
// the line, editable, and what it restores), "warnings", "machineChecked",
// "okButton" (Send), "cancelButton".
class RestartDialog : public QDialog
{
    Q_OBJECT
public:
    explicit RestartDialog(RestartSetup setup, QWidget* parent = nullptr);

    int startLine() const;
    // The restart lines as they stand in the list, emptied ones left out.
    QStringList preamble() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showLine(int line);
    void updateSend();
    void fitHeight();

    RestartSetup m_setup;
    QSpinBox* m_line = nullptr;
    QPushButton* m_toolStart = nullptr;
    QLabel* m_lineText = nullptr;
    QLabel* m_preambleLabel = nullptr;
    QTableWidget* m_preamble = nullptr;
    QLabel* m_warningsLabel = nullptr;
    QLabel* m_warnings = nullptr;
    QCheckBox* m_checked = nullptr;
    QPushButton* m_send = nullptr;
    bool m_risky = false;
};

} // namespace sorlet
