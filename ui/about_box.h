#pragma once

// The about box of both programs: the program's icon, its name and
// version, a line saying what it is, and a link; OK closes it. The link
// opens the suite's README beside the program (or one folder up) with the
// desktop, or the program's folder when there is none; the suite has no
// site on the network to send the user to.

#include <QDialog>
#include <QString>

namespace ui {

// The box's texts in the program's language; `name` already carries the
// version.
struct AboutTexts
{
    QString title;
    QString name;
    QString text;
    QString link;
    QString ok;
};

// Labels "iconLabel", "nameLabel", "textLabel", "linkLabel"; "okButton".
class AboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit AboutBox(const AboutTexts& texts, QWidget* parent = nullptr);

    // What the link opens.
    QString linkTarget() const { return m_linkTarget; }

private:
    QString m_linkTarget;
};

} // namespace ui
