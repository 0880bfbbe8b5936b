#pragma once

// Lanvoy's main window: the menu bar of four menus, the tool bar, the status
// bar with its four panes, the workspace view in the middle, the title that
// follows the selection, and the layout kept between runs. View > Language
// writes the language for the next start to the settings file.

#include "app_context.h"

#include <QMainWindow>

class QMenu;

namespace lanvoy {

class WorkspaceView;

class MainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit MainFrame(AppContext& app, QWidget* parent = nullptr);
    ~MainFrame() override;

    WorkspaceView& view() { return *m_view; }

    // A later start of the program asked for this window: restore it when
    // minimised and bring it to the front.
    void bringToFront();
    void showAbout();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void buildToolBar();
    void buildStatusBar();
    // View > Language: Chinese or English from the next start.
    void buildLanguageMenu();

    AppContext& m_app;
    WorkspaceView* m_view = nullptr;
    QMenu* m_viewMenu = nullptr;
    QAction* m_about = nullptr;
};

// The organisation and application under which the layout is kept.
inline constexpr const char* kSettingsOrganisation = "VQZ CNC APLICATIONS";
inline constexpr const char* kSettingsApplication = "Lanvoy";

} // namespace lanvoy
