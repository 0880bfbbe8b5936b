/*
 * Turns a stop signal into a normal exit: a socket notifier watches the platform's signal
 * descriptor, and when it becomes readable the signal is taken, all windows close and the event
 * loop quits.
 */
#include "termination.h"

#include "platform/signals.h"

#include <QApplication>
#include <QSocketNotifier>

namespace ui {

void closeWindowsOnTermination()
{
    static bool watching = false;
    if (watching)
        return;
    const int descriptor = platform::stopSignalDescriptor();
    if (descriptor < 0)
        return;
    watching = true;
    auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        platform::takeStopSignal();
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });
}

} // namespace ui
