#include "dialogs/about_dialog.h"

#include "dialogs/dialog_parts.h"
#include "string_ids.h"

#include "paths.h"
#include "prompter.h"
#include "string_table.h"
#include "text_format.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QStyle>

namespace lanvoy {
namespace {

// The suite's README beside the program or one level up (an installed tree,
// the build tree), else the program's directory itself.
QString localLinkTarget()
{
    const QDir dir(QString::fromStdString(cncsys::ProgramDirectory()));
    for (const QString& candidate : {QStringLiteral("README.md"), QStringLiteral("../README.md")}) {
        if (QFileInfo(dir.filePath(candidate)).isFile())
            return QDir::cleanPath(dir.filePath(candidate));
    }
    return dir.absolutePath();
}

} // namespace

AboutDialog::AboutDialog(const QString& version, QWidget* parent)
    : QDialog(parent), m_linkTarget(localLinkTarget())
{
    setWindowTitle(ui::res(ids::kAboutTitle));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("iconLabel"));
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(QApplication::windowIcon().pixmap(side, side));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* name = new QLabel(ui::formatText(ui::res(ids::kAboutName), {version}), this);
    name->setObjectName(QStringLiteral("nameLabel"));
    auto* text = new QLabel(ui::res(ids::kAboutText), this);
    text->setObjectName(QStringLiteral("textLabel"));
    text->setWordWrap(true);

    auto* link = new QLabel(this);
    link->setObjectName(QStringLiteral("linkLabel"));
    link->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                      .arg(m_linkTarget.toHtmlEscaped(), ui::res(ids::kAboutLink).toHtmlEscaped()));
    link->setToolTip(m_linkTarget);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link->setOpenExternalLinks(false);
    connect(link, &QLabel::linkActivated, this,
            [this] { ui::prompter().openWithDesktop(m_linkTarget); });

    auto* grid = new QGridLayout(this);
    grid->addWidget(icon, 0, 0, 3, 1);
    grid->addWidget(name, 0, 1);
    grid->addWidget(text, 1, 1);
    grid->addWidget(link, 2, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(0, side + fontMetrics().averageCharWidth());
    grid->setRowMinimumHeight(3, fontMetrics().height() / 2);
    grid->addWidget(makeButtons(this, false), 4, 0, 1, 2);

    setMinimumWidth(widthForChars(this, 64));
}

} // namespace lanvoy
