/*
 * Builds the window that lists one file's kept versions for comparing or restoring, plus three
 * helpers used elsewhere. The constructor lays out the list and buttons, then fill() loads
 * m_versions from m_store and redraws the list. Selection changes drive updateButtons(), and both
 * slots read the selection back through chosen(), which matches rows to m_versions by version
 * number. bytesOf() reports its own errors, so callers only stop when it returns nothing.
 * Difference windows are parented to m_owner, not to this dialog.
 */
#include "dialogs/versions_dialog.h"

#include "string_ids.h"

#include "dialog_layout.h"
#include "version_list.h"
#include "message_box.h"
#include "string_table.h"
#include "text_format.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace lanvoy {

ui::DifferenceTexts differenceTexts()
{
    // The build stops if the ids from kDiffPrevious to kDiffCut are renumbered so they are no
    // longer 11 apart, since fromTable below is given only a first and a last id.
    static_assert(ids::kDiffCut - ids::kDiffPrevious == 11, "the view's texts stand in a row");
    return ui::DifferenceTexts::fromTable(ids::kDiffPrevious, ids::kCloseButton);
}

QString originText(const cncsys::Version& version)
{
    // Each known stored origin word maps to a string-table id; any other origin is shown as its
    // raw stored text.
    static const std::pair<const char*, int> kOrigins[] = {{"received", ids::kOriginReceived},
                                                           {"saved", ids::kOriginSaved},
                                                           {"cnc", ids::kOriginCnc},
                                                           {"restored", ids::kOriginRestored}};
    QString origin = QString::fromStdString(version.origin);
    // The loop has no break, but the four names differ, so at most one replaces the text. Example:
    // origin "saved" with cnc "X" gives the translated saved text followed by " (X)".
    for (const auto& [name, id] : kOrigins) {
        if (version.origin == name)
            origin = ui::res(id);
    }
    if (!version.cnc.empty())
        origin += QStringLiteral(" (") + QString::fromStdString(version.cnc) + u')';
    return origin;
}

ui::DifferenceDialog* showDifference(QWidget* owner, const QString& fileName,
                                     const QString& leftTitle, const QByteArray& left,
                                     const QString& rightTitle, const QByteArray& right)
{
    // The dialog belongs to owner rather than to the caller. WA_DeleteOnClose frees it when
    // closed, so the returned pointer is only usable later through a guard such as a QPointer.
    auto* dialog = new ui::DifferenceDialog(
        differenceTexts(), ui::formatText(ui::res(ids::kCompareTitle), {fileName}), owner);
    dialog->setObjectName(QStringLiteral("differenceDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    ui::DifferenceView* view = dialog->view();
    // Chinese comments in programs are GBK where the user reads Chinese.
    view->setDoubleByte(QLocale().language() == QLocale::Chinese);
    view->setTitles(leftTitle, rightTitle);
    view->compare(left, right);
    dialog->show();
    return dialog;
}

VersionsDialog::VersionsDialog(const QString& path, cncsys::VersionStore store, QWidget* owner,
                               QWidget* parent)
    : QDialog(parent), m_path(path), m_store(std::move(store)), m_owner(owner)
{
    setWindowTitle(ui::res(ids::kVersionsTitle));
    auto* prompt = new QLabel(
        ui::formatText(ui::res(ids::kVersionsPrompt), {QDir::toNativeSeparators(path)}), this);
    prompt->setWordWrap(true);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("versionList"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setHeaderLabels({ui::res(ids::kVersionColumn), ui::res(ids::kTimeColumn),
                             ui::res(ids::kOriginColumn), ui::res(ids::kSizeColumn)});
    m_list->header()->setStretchLastSection(true);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &VersionsDialog::updateButtons);
    // A double click reaches compareChosen even while the Compare button is disabled, so
    // compareChosen repeats the one-or-two check itself.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &VersionsDialog::compareChosen);

    auto* buttons = new QDialogButtonBox(this);
    m_compare = buttons->addButton(ui::res(ids::kCompareButton), QDialogButtonBox::ActionRole);
    m_compare->setObjectName(QStringLiteral("compareButton"));
    m_restore = buttons->addButton(ui::res(ids::kRestoreButton), QDialogButtonBox::ActionRole);
    m_restore->setObjectName(QStringLiteral("restoreButton"));
    QPushButton* close =
        buttons->addButton(ui::res(ids::kCloseButton), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(m_compare, &QPushButton::clicked, this, &VersionsDialog::compareChosen);
    connect(m_restore, &QPushButton::clicked, this, &VersionsDialog::restoreChosen);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);
    // The list is filled before its column widths are summed below, so the sum uses the widths in
    // effect after filling.
    fill();

    // Wide enough for every column without scrolling sideways.
    int columns = 0;
    for (int column = 0; column < m_list->columnCount(); ++column)
        columns += m_list->columnWidth(column);
    const QMargins margins = layout->contentsMargins();
    const int frame =
        2 * m_list->frameWidth() + m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The minimum is the larger of 64 average characters and the columns plus the list's two frame
    // edges, a scroll bar and the layout margins. Example: columns 420, frame 1, scroll bar 16,
    // margins 11 each gives 420 + 2 + 16 + 22 = 460.
    setMinimumWidth(
        std::max(ui::widthForChars(this, 64), columns + frame + margins.left() + margins.right()));
    m_list->setFocus(Qt::OtherFocusReason);
}

void VersionsDialog::fill()
{
    m_versions = m_store.versions(QFile::encodeName(m_path).toStdString());
    ui::fillVersionList(m_list, m_versions,
                        [](const cncsys::Version& v) { return originText(v); });
    updateButtons();
}

void VersionsDialog::updateButtons()
{
    const auto count = m_list->selectedItems().size();
    // Compare takes one version (checked against the file on disk) or two, and Restore takes
    // exactly one. With none, or three or more, both are disabled.
    m_compare->setEnabled(count == 1 || count == 2);
    m_restore->setEnabled(count == 1);
}

std::vector<cncsys::Version> VersionsDialog::chosen() const
{
    std::vector<cncsys::Version> versions;
    const QList<QTreeWidgetItem*> items = m_list->selectedItems();
    // The result follows the order of m_versions, not the order the rows were clicked. A version
    // is taken when its number matches a selected row's column-0 user data.
    for (const cncsys::Version& v : m_versions) {
        if (std::any_of(items.begin(), items.end(), [&](const QTreeWidgetItem* item) {
                return item->data(0, Qt::UserRole).toInt() == v.number;
            }))
            versions.push_back(v);
    }
    return versions;
}

std::optional<QByteArray> VersionsDialog::bytesOf(const cncsys::Version& version)
{
    std::string why;
    // contents returns nothing on failure and leaves the reason in why. isDamage on that reason
    // picks the damaged message, which also names the stored object's path, over the gone message.
    const auto bytes = m_store.contents(version, why);
    if (!bytes) {
        const QString object =
            QDir::toNativeSeparators(QString::fromStdString(m_store.objectPath(version)));
        ui::showError(this, cncsys::isDamage(why)
                                ? ui::formatText(ui::res(ids::kVersionDamaged),
                                                 {version.number, object})
                                : ui::formatText(ui::res(ids::kVersionGone), {version.number}));
        return std::nullopt;
    }
    return QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size()));
}

QString VersionsDialog::sideTitle(const cncsys::Version& version) const
{
    return ui::formatText(
        ui::res(ids::kVersionSide),
        {version.number, QString::fromStdString(version.time), originText(version)});
}

void VersionsDialog::compareChosen()
{
    const std::vector<cncsys::Version> versions = chosen();
    if (versions.empty() || versions.size() > 2)
        return;
    // The front version is read first, and if that fails the second is never read.
    const auto left = bytesOf(versions.front());
    if (!left)
        return;
    const QString name = QDir::toNativeSeparators(m_path);
    if (versions.size() == 2) {
        const auto right = bytesOf(versions.back());
        if (right)
            m_difference = showDifference(m_owner, name, sideTitle(versions.front()), *left,
                                          sideTitle(versions.back()), *right);
        return;
    }
    // With one version, the right side is the file as it is now on disk, read afresh on each
    // compare.
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        ui::showError(this,
                      ui::formatText(ui::res(ids::kCompareReadFailed), {name, file.errorString()}));
        return;
    }
    // Each new window replaces m_difference, and earlier windows stay open but untracked.
    m_difference =
        showDifference(m_owner, name, sideTitle(versions.front()), *left,
                       ui::formatText(ui::res(ids::kPresentSide), {name}), file.readAll());
}

void VersionsDialog::restoreChosen()
{
    const std::vector<cncsys::Version> versions = chosen();
    if (versions.size() != 1)
        return;
    const QString name = QDir::toNativeSeparators(m_path);
    std::string error;
    if (!m_store.restore(QFile::encodeName(m_path).toStdString(), versions.front(), error)) {
        ui::showError(
            this, ui::formatText(ui::res(ids::kRestoreFailed),
                                 {versions.front().number, name, QString::fromStdString(error)}));
        return;
    }
    fill();
    ui::showMessage(this, ui::formatText(ui::res(ids::kRestored), {versions.front().number, name}));
}

} // namespace lanvoy
