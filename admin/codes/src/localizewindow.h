#pragma once
// Translation of a whole window: its title and every named control's texts
// under keys built from the window's and the controls' object names, through
// the KAANNOS table (localize.h).
#include "localize.h"

class QWidget;

namespace porvali {

// Translates the window through `loc` (its database, language and application).
void LocalizeWindow(QWidget *window, Localizer &loc);
// Translates a window with the program's language.
void LocalizeWindow(QWidget *window);
// Gives the unnamed labels of a form layout names from their fields ("Lbl" +
// the field's name), so that they get translation keys too.
void NameFormLabels(QWidget *window);

}  // namespace porvali
