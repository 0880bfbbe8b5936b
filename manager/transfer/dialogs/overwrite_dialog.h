#pragma once

// "覆盖文件": asked during a transfer when a file already exists at its
// destination. The answers overwrite it, skip it, or cancel the whole
// transfer; the box makes the answer hold for the files that follow.
// Closing the dialog answers Cancel.

#include <QDialog>
#include <QString>

class QCheckBox;

namespace lanvoy {

class OverwriteDialog : public QDialog
{
    Q_OBJECT
public:
    enum class Answer { Yes, No, Cancel };

    explicit OverwriteDialog(QString message, QWidget* parent = nullptr);

    Answer answer() const { return m_answer; }
    // "后面使用同样的选项" was checked.
    bool sameForRest() const;

    void reject() override;

private:
    void answerWith(Answer answer);

    QCheckBox* m_sameBox = nullptr;
    Answer m_answer = Answer::Cancel;
};

} // namespace lanvoy
