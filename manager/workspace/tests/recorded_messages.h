/*
 * A MessageSink for tests that shows and asks nothing. Each show and ask is appended with its id
 * and insert text in call order, each ask returns the answer field, and the latest missing-file
 * list replaces the one before.
 */
#pragma once

// A MessageSink that records what the model would show or ask.

#include "workspace_tree.h"

#include <string>
#include <utility>
#include <vector>

namespace workspace {

class RecordedMessages : public MessageSink {
public:
    void show(int id, const std::string& insert) override { shown.emplace_back(id, insert); }
    bool ask(int id, int, const std::string& insert) override
    {
        asked.emplace_back(id, insert);
        return answer;
    }
    void showMissingFiles(const std::vector<std::string>& paths) override { listed = paths; }

    std::vector<std::pair<int, std::string>> shown;
    std::vector<std::pair<int, std::string>> asked;
    std::vector<std::string> listed;
    bool answer = false;
};

} // namespace workspace
