/*
 * Overrides the role Qt reports for chosen widgets: GiveAccessibleRole stores the role as a
 * property of the widget, and a factory installed on the first call reads it back when the
 * interface is built.
 */
#include "app/accessible_roles.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace quillon {
namespace {

constexpr char kRoleProperty[] = "quillon_accessible_role";

QAccessibleInterface* AccessibleByRole(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  const QVariant role = object ? object->property(kRoleProperty) : QVariant();
  // A widget without the property gives an invalid variant and is left to Qt's default.
  if (!widget || !role.isValid()) return nullptr;
  return new QAccessibleWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
}

}  // namespace

void GiveAccessibleRole(QWidget* widget, QAccessible::Role role) {
  static const bool installed = [] {
    QAccessible::installFactory(AccessibleByRole);
    return true;
  }();
  static_cast<void>(installed);
  widget->setProperty(kRoleProperty, static_cast<int>(role));
}

}  // namespace quillon
