#pragma once

// What the benchmarks of the two programs' windows share: a prompter that
// prints instead of opening boxes, and a cncsim process to talk to.

#include "prompter.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <filesystem>

namespace bench {

// Messages go to the terminal: nobody is there to close a box.
class PrintingPrompter : public ui::Prompter
{
public:
    QMessageBox::StandardButton message(QWidget*, QMessageBox::Icon, const QString& caption,
                                        const QString& text, QMessageBox::StandardButtons,
                                        QMessageBox::StandardButton) override
    {
        std::fprintf(stderr, "[%s] %s\n", qPrintable(caption), qPrintable(text));
        return QMessageBox::Ok;
    }
};

// Starts cncsim from `bin` on a free UDP port with its files under `root`;
// the port it listens on, or -1 when it did not start.
inline int startSimulator(QProcess& sim, const QString& bin, const std::filesystem::path& root)
{
    sim.setStandardErrorFile(QProcess::nullDevice()); // its log would fill a pipe nobody reads
    sim.start(bin + QStringLiteral("cncsim"),
              {QStringLiteral("--root"), QString::fromStdString(root.string()),
               QStringLiteral("--udp"), QStringLiteral("0")});
    if (!sim.waitForReadyRead(10000)) {
        std::fprintf(stderr, "cncsim did not start\n");
        return -1;
    }
    const QString ready = QString::fromUtf8(sim.readLine()).trimmed(); // "READY udp PORT"
    return ready.section(u' ', 2, 2).toInt();
}

} // namespace bench
