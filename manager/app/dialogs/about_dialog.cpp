/*
 * Shows the suite's about box filled with Lanvoy's title, name (with `version` put into it), text,
 * link and OK label from the string table.
 */
#include "dialogs/about_dialog.h"

#include "string_ids.h"

#include "string_table.h"
#include "text_format.h"

namespace lanvoy {

AboutDialog::AboutDialog(const QString& version, QWidget* parent)
    : ui::AboutBox({ui::res(ids::kAboutTitle), ui::formatText(ui::res(ids::kAboutName), {version}),
                    ui::res(ids::kAboutText), ui::res(ids::kAboutLink), ui::res(ids::kOk)},
                   parent)
{
}

} // namespace lanvoy
