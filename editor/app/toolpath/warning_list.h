#pragma once

// What the G-code model flagged in the program, one line each with its
// line number; a double click (or Enter) names the line.

#include "program_model.h"

#include <QListWidget>

namespace sorlet::toolpath {

class WarningList : public QListWidget {
    Q_OBJECT
public:
    // `chinese`: the model's own texts in Chinese.
    explicit WarningList(bool chinese, QWidget* parent = nullptr);

    // Null: nothing read yet.
    void showProgram(const gcode::Program* program);

    // Items beyond this are counted in the last row.
    static constexpr int kMostItems = 10000;

signals:
    void lineActivated(int line);

private:
    bool m_chinese;
};

} // namespace sorlet::toolpath
