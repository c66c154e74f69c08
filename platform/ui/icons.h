// The program's icons. A standard picture comes from the freedesktop icon
// theme (the desktop's own; Breeze where the session names none,
// Adwaita behind it), in the variant drawn for the palette: on a dark
// palette a light theme's "-dark" sibling (Breeze Dark), on a light one a
// dark theme's light sibling, also when the palette changes while the
// program runs. A picture of our own is a file of the resources named after
// the number it has always had (":/kv/res/<number>.svg" or ".png").
#pragma once

#include <QIcon>

class QPalette;

namespace kv {

// Whether a palette's windows are dark (nearer black than white).
bool IsDarkPalette(const QPalette& palette);

// A themed icon by its freedesktop name; null when no theme has it.
QIcon ThemeIcon(const char* name);
// The picture of a resource number: our own file when there is one, else the
// themed icon the number stands for; null for a number we do not know.
QIcon Icon(int resource);

}  // namespace kv
