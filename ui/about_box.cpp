/*
 * Builds the about dialog in one pass. The icon is the application's window icon at the style's
 * message-box icon size, set beside the name, the wrapped text and a link label, with the OK row
 * underneath. The link target is worked out once, when the dialog is constructed, and stored. Both
 * linkTarget() and a click on the link therefore use the same path, and the click is handed to
 * prompter() instead of to Qt.
 */
#include "about_box.h"

#include "dialog_layout.h"
#include "prompter.h"

#include "paths.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QStyle>

namespace ui {
namespace {

// The suite's README beside the program or one level up (an installed tree,
// the build tree), else the program's directory itself.
QString localLinkTarget()
{
    // Both candidates are resolved against the program's directory: the README beside the program
    // is tried before the one a level up.
    const QDir dir(QString::fromStdString(cncsys::ProgramDirectory()));
    for (const QString& candidate : {QStringLiteral("README.md"), QStringLiteral("../README.md")}) {
        // isFile() skips a folder that happens to carry the name. cleanPath() folds the "..", so
        // "/opt/suite/bin/../README.md" is returned as "/opt/suite/README.md".
        if (QFileInfo(dir.filePath(candidate)).isFile())
            return QDir::cleanPath(dir.filePath(candidate));
    }
    return dir.absolutePath();
}

} // namespace

AboutBox::AboutBox(const AboutTexts& texts, QWidget* parent)
    : QDialog(parent), m_linkTarget(localLinkTarget())
{
    setWindowTitle(texts.title);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("iconLabel"));
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    // A square pixmap of the metric's side, the same value that sizes column 0 below.
    icon->setPixmap(QApplication::windowIcon().pixmap(side, side));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* name = new QLabel(texts.name, this);
    name->setObjectName(QStringLiteral("nameLabel"));
    auto* text = new QLabel(texts.text, this);
    text->setObjectName(QStringLiteral("textLabel"));
    text->setWordWrap(true);

    auto* link = new QLabel(this);
    link->setObjectName(QStringLiteral("linkLabel"));
    // Both parts are HTML-escaped so that a path or text holding &, < or a quote cannot break the
    // anchor or its attribute.
    link->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                      .arg(m_linkTarget.toHtmlEscaped(), texts.link.toHtmlEscaped()));
    link->setToolTip(m_linkTarget);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Qt does not open the href itself. The lambda opens the stored, unescaped m_linkTarget, so
    // the escaping above never reaches the desktop.
    link->setOpenExternalLinks(false);
    connect(link, &QLabel::linkActivated, this,
            [this] { prompter().openWithDesktop(m_linkTarget); });

    auto* grid = new QGridLayout(this);
    // The icon spans rows 0 to 2 of column 0, beside the name, the text and the link.
    grid->addWidget(icon, 0, 0, 3, 1);
    grid->addWidget(name, 0, 1);
    grid->addWidget(text, 1, 1);
    grid->addWidget(link, 2, 1);
    grid->setColumnStretch(1, 1);
    // The icon's side plus one average character leaves a gap before the texts.
    grid->setColumnMinimumWidth(0, side + fontMetrics().averageCharWidth());
    // Row 3 stays empty as half a line of space above the buttons in row 4.
    grid->setRowMinimumHeight(3, fontMetrics().height() / 2);
    grid->addWidget(makeButtons(this, texts.ok), 4, 0, 1, 2);

    setMinimumWidth(widthForChars(this, 64));
}

} // namespace ui
