#include "dialogs/versions_dialog.h"

#include "string_ids.h"

#include "dialog_layout.h"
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
    ui::DifferenceTexts t;
    t.previous = ui::res(ids::kDiffPrevious);
    t.next = ui::res(ids::kDiffNext);
    t.comparing = ui::res(ids::kDiffComparing);
    t.identical = ui::res(ids::kDiffIdentical);
    t.summaryOne = ui::res(ids::kDiffSummaryOne);
    t.summaryMany = ui::res(ids::kDiffSummaryMany);
    t.changedOne = ui::res(ids::kDiffChangedOne);
    t.changedMany = ui::res(ids::kDiffChangedMany);
    t.added = ui::res(ids::kDiffAdded);
    t.removed = ui::res(ids::kDiffRemoved);
    t.separator = ui::res(ids::kDiffSeparator);
    t.cut = ui::res(ids::kDiffCut);
    t.close = ui::res(ids::kCloseButton);
    return t;
}

QString originText(const cncsys::Version& version)
{
    static const std::pair<const char*, int> kOrigins[] = {{"received", ids::kOriginReceived},
                                                           {"saved", ids::kOriginSaved},
                                                           {"cnc", ids::kOriginCnc},
                                                           {"restored", ids::kOriginRestored}};
    QString origin = QString::fromStdString(version.origin);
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
    fill();

    // Wide enough for every column without scrolling sideways.
    int columns = 0;
    for (int column = 0; column < m_list->columnCount(); ++column)
        columns += m_list->columnWidth(column);
    const QMargins margins = layout->contentsMargins();
    const int frame =
        2 * m_list->frameWidth() + m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    setMinimumWidth(
        std::max(ui::widthForChars(this, 64), columns + frame + margins.left() + margins.right()));
    m_list->setFocus(Qt::OtherFocusReason);
}

void VersionsDialog::fill()
{
    m_versions = m_store.versions(QFile::encodeName(m_path).toStdString());
    m_list->clear();
    for (auto it = m_versions.rbegin(); it != m_versions.rend(); ++it) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(0, QString::number(it->number));
        item->setText(1, QString::fromStdString(it->time));
        item->setText(2, originText(*it));
        item->setText(3, QLocale().toString(static_cast<qulonglong>(it->size)));
        item->setData(0, Qt::UserRole, it->number);
        item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    }
    // Each column as wide as its widest text, with room to spare.
    const int spare = 2 * m_list->fontMetrics().averageCharWidth();
    for (int column = 0; column < m_list->columnCount(); ++column) {
        m_list->resizeColumnToContents(column);
        m_list->setColumnWidth(column, m_list->columnWidth(column) + spare);
    }
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
    updateButtons();
}

void VersionsDialog::updateButtons()
{
    const auto count = m_list->selectedItems().size();
    m_compare->setEnabled(count == 1 || count == 2);
    m_restore->setEnabled(count == 1);
}

std::vector<cncsys::Version> VersionsDialog::chosen() const
{
    std::vector<cncsys::Version> versions;
    const QList<QTreeWidgetItem*> items = m_list->selectedItems();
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
    const auto bytes = m_store.contents(version);
    if (!bytes) {
        ui::showError(this, ui::formatText(ui::res(ids::kVersionGone), {version.number}));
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
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        ui::showError(this,
                      ui::formatText(ui::res(ids::kCompareReadFailed), {name, file.errorString()}));
        return;
    }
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
