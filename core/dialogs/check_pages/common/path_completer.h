// File-system completion for the path and command fields of the pages.
#pragma once

class QComboBox;

namespace tesselui {

// Completes the combo box's text from the file system as it is typed.
void CompleteFileSystem(QComboBox* combo);

}  // namespace tesselui
