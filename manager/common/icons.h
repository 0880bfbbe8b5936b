#pragma once

// Lanvoy's pictures, drawn here rather than loaded: the tree's row images
// (root, project, folder, file types) and the tool-bar buttons.

#include <QIcon>

namespace lanvoy::icons {

// A row image by index: 0 root, 1 project, 2 folder, others file types.
QIcon rowImage(int index);

enum class Button {
    CreateProject, ImportProject, RemoveProject, AddFile, RemoveFile, SendProject, SendFile,
    ReceiveFiles, Dnc, ManagePrograms, About
};
QIcon button(Button which);

// The program's own icon.
QIcon program();

} // namespace lanvoy::icons
