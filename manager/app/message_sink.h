#pragma once

// The workspace model's messages as message boxes with the texts of the
// language module.

#include "workspace_tree.h"

class QWidget;

namespace lanvoy {

class MessageBoxSink : public workspace::MessageSink {
public:
    explicit MessageBoxSink(QWidget* parent) : m_parent(parent) {}

    void show(int id, const std::string& insert) override;
    bool ask(int id, int captionId, const std::string& insert) override;
    void showMissingFiles(const std::vector<std::string>& paths) override;

private:
    QWidget* m_parent;
};

} // namespace lanvoy
