// Roles for screen readers of widgets that Qt would call "filler": the slot
// board is a list and each slot one of its items.
#ifndef QUILLON_APP_ACCESSIBLE_ROLES_H_
#define QUILLON_APP_ACCESSIBLE_ROLES_H_

#include <QAccessible>

class QWidget;

namespace quillon {

// Call before anything asks for the widget's accessible interface: Qt keeps
// the first one made.
void GiveAccessibleRole(QWidget* widget, QAccessible::Role role);

}  // namespace quillon

#endif  // QUILLON_APP_ACCESSIBLE_ROLES_H_
