#pragma once

// The status bar's panes of the lock keys (Caps, Num, Scroll): a pane
// shows its name in black while its lock is on, greyed while it is off or
// while the desktop does not tell (offscreen, Wayland). The state is read
// again after every key and, for a lock changed in another program, every
// second.

#include "platform/lock_keys.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <functional>
#include <optional>

class QLabel;
class QStatusBar;

namespace ui {

using LockKeySource = std::function<std::optional<platform::LockKeys>()>;

// The desktop's lock keys: XKB's indicators on X11, nothing elsewhere.
std::optional<platform::LockKeys> desktopLockKeys();

class LockKeyPanes : public QObject {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 1000;

    // Adds the three panes, named `caps`, `num` and `scroll`, to the right
    // end of `bar`.
    LockKeyPanes(QStatusBar* bar, const QString& caps, const QString& num, const QString& scroll,
                 LockKeySource source = desktopLockKeys);

    QLabel* caps() const { return m_panes[0]; }
    QLabel* num() const { return m_panes[1]; }
    QLabel* scroll() const { return m_panes[2]; }
    // Reads the state and shows it.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LockKeySource m_source;
    std::array<QLabel*, 3> m_panes{};
    QTimer m_timer;
    bool m_queued = false;
};

} // namespace ui
