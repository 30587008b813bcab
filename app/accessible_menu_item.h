// Menu items as a screen reader should hear them. The menus show their keys
// after a tab ("&New Page\tControl + N"), and Qt would read all of that out as
// the item's name; the reader should hear "New Page" and find Ctrl+N as the
// item's accelerator.
#ifndef QUILLON_APP_ACCESSIBLE_MENU_ITEM_H_
#define QUILLON_APP_ACCESSIBLE_MENU_ITEM_H_

#include <QString>

class QAction;

namespace quillon {

// Call before anything asks for the item's accessible interface: Qt keeps
// the first one made. The item's text may change later (Undo names its
// action); the name and keys are read from the text each time.
void SeparateKeysFromName(QAction* item);

// "Control + Shift + Z" as Qt writes a key sequence: "Ctrl+Shift+Z".
QString KeysAsAccelerator(const QString& shown_keys);

}  // namespace quillon

#endif  // QUILLON_APP_ACCESSIBLE_MENU_ITEM_H_
