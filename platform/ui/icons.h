// The program's icons. A standard picture comes from the freedesktop icon
// theme (the desktop's own; Breeze where the session names none,
// Adwaita behind it); a picture of our own
// is a file of the resources named after the number it has always had
// (":/kv/res/<number>.svg" or ".png").
#pragma once

#include <QIcon>

namespace kv {

// A themed icon by its freedesktop name; null when no theme has it.
QIcon ThemeIcon(const char* name);
// The picture of a resource number: our own file when there is one, else the
// themed icon the number stands for; null for a number we do not know.
QIcon Icon(int resource);

}  // namespace kv
