#pragma once

#include <QString>
#include <vector>

class QComboBox;
class QLabel;
class QMainWindow;

namespace qev {

// What a screen reader learns of the window's fields and of its status bar.
//
// Qt names a combo box on Linux by its text (a schedule field read as "06:30:00"), and the
// field's caption only comes with it when the field is a label's buddy, which a field with a
// row and a column caption cannot be. A field named here carries Name itself on every
// platform, its text as its value, and a labelled-by relation to each of Captions, so the
// focus event that a screen reader reads comes from a control named by what it is.
void NameField(QComboBox* Field, const QString& Name, const std::vector<QLabel*>& Captions = {});

// The status bar's panel: its news announced as a live region does (an event carrying the new
// text, as text replaced in the panel), the whole text readable and shown in the tooltip, and
// the visible text wrapped over the panel's lines, cut with an ellipsis only when it needs more.
void MakeStatusPanel(QLabel* Panel);
// Whether Text, wrapped at words, fits the lines of a panel made by MakeStatusPanel.
bool StatusTextFits(const QLabel* Panel, const QString& Text);
// Shows Text in a panel made by MakeStatusPanel and announces it; nothing when it is shown.
void ShowInStatusPanel(QLabel* Panel, const QString& Text);
// The whole text of the panel, as shown or cut.
QString StatusPanelText(const QLabel* Panel);

// Opens the window's menus with Alt and the key that carries a menu's Cyrillic mnemonic in the
// Russian layout, and picks their items by that key without Alt, so that the Russian window's
// menus open by the same keys while a Latin layout is chosen (Alt+E for "&Управление").
void OpenMenusByPhysicalKeys(QMainWindow* Window);

// The text of a caption without its mnemonic marks ("По&дключиться" gives "Подключиться").
QString WithoutMnemonic(const QString& Caption);

}  // namespace qev
