#pragma once

// "DNC通道": which of the CNC's two channels a DNC sending uses, the
// current one checked on opening.

#include <QDialog>

class QRadioButton;

namespace sorlet {

// Buttons "channel1" and "channel2".
class ChannelDialog : public QDialog
{
    Q_OBJECT
public:
    // `current` 2 checks channel 2, any other value channel 1.
    explicit ChannelDialog(int current, QWidget* parent = nullptr);

    // 2 when channel 2 is checked, else 1.
    int channel() const;

    // Runs the dialog through the prompter: the channel on OK, 0 on Cancel.
    static int ask(QWidget* parent, int current);

private:
    QRadioButton* m_channel1 = nullptr;
    QRadioButton* m_channel2 = nullptr;
};

} // namespace sorlet
