/*
 * Implements the workspace model's message sink with dialogs parented to the given widget. Each
 * text is looked up by its id in the language table, and the one insert string fills its
 * placeholder before a message or a yes/no question is shown. Missing files appear together in one
 * list dialog.
 */
#include "message_sink.h"

#include "dialogs/file_list_dialog.h"
#include "message_box.h"
#include "prompter.h"
#include "string_table.h"
#include "text_format.h"
#include "tree_adapter.h"

namespace lanvoy {

void MessageBoxSink::show(int id, const std::string& insert)
{
    ui::showMessage(m_parent, ui::formatText(ui::res(id), {QString::fromStdString(insert)}));
}

bool MessageBoxSink::ask(int id, int captionId, const std::string& insert)
{
    return ui::askYesNo(m_parent, ui::formatText(ui::res(id), {QString::fromStdString(insert)}),
                        ui::res(captionId));
}

void MessageBoxSink::showMissingFiles(const std::vector<std::string>& paths)
{
    QStringList list;
    for (const std::string& p : paths)
        list << QString::fromStdString(p);
    FileListDialog dialog(FileListDialog::Kind::Deleted, list, m_parent);
    ui::prompter().exec(dialog);
}

} // namespace lanvoy
