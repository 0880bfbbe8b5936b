#pragma once

// The list of CNC models that the dialogs of both programs offer: one entry
// per definition in table order, its name shown and its type as the item
// data.

class QComboBox;
class QWidget;

namespace cncsys {
class CncSysConfigTable;
}

namespace ui {

// Named "typeList"; nothing chosen beyond Qt's first entry.
QComboBox* makeTypeList(QWidget* parent, const cncsys::CncSysConfigTable& table);

// The type carried by the selected entry, or `fallback` when none is.
int selectedType(const QComboBox* list, int fallback);

} // namespace ui
