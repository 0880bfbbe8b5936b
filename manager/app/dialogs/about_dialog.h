#pragma once

// "关于 Lanvoy": the program's icon, its name and version, a line saying
// what it is, and a link; OK closes it. The link opens the suite's README
// beside the program (or one folder up) with the desktop, or the program's
// folder when there is none; the suite has no site on the network to send
// the user to.

#include <QDialog>

namespace lanvoy {

class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AboutDialog(const QString& version, QWidget* parent = nullptr);

    // What the link opens.
    QString linkTarget() const { return m_linkTarget; }

private:
    QString m_linkTarget;
};

} // namespace lanvoy
