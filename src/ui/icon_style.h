#pragma once

namespace qev {

// Makes the application's style, whatever it is, read the menu bar's overflow icon only when the
// icon is first drawn. The menu bar builds that button, hidden, as it is made, and reading the
// icon's image files at once asks every image format plugin whether it reads them, loading
// each; the window's menus never overflow, so the button is never shown. Once per application:
// a later call keeps the style in place.
void ReadIconsWhenDrawn();

}  // namespace qev
