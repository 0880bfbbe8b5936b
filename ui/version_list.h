#pragma once

// The kept versions of a file in a list, as both programs show them: the
// newest first, with number, time, origin and size; each row carries its
// version's number (Qt::UserRole of column 0).

#include "version_store.h"

#include <QString>
#include <QTreeWidget>

#include <functional>
#include <vector>

namespace ui {

void fillVersionList(QTreeWidget* list, const std::vector<cncsys::Version>& versions,
                     const std::function<QString(const cncsys::Version&)>& originText);

} // namespace ui
