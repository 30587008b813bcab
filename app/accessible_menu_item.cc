/*
 * Gives marked menu actions an accessible interface whose name leaves out the key text after the
 * tab. SeparateKeysFromName installs the factory on first use and marks the action with a
 * property; when Qt asks for the action's interface, the factory sees the mark and builds a
 * KeysApartMenuItem. That object keeps no text of its own: name, keys, state and position are
 * worked out from the action and its menu at each query.
 */
#include "app/accessible_menu_item.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QVariant>

namespace quillon {
namespace {

constexpr char kKeysApartProperty[] = "quillon_keys_apart_from_name";

QString ShownName(const QString& text) {
  // Without a tab indexOf gives -1, and left(-1) returns the whole text.
  QString name = text.left(text.indexOf('\t'));
  QString out;
  // Drops the mnemonic mark and copies the character after it: "&New" gives "New". A lone "&" at
  // the very end has nothing to mark and is kept.
  for (qsizetype i = 0; i < name.size(); ++i) {
    if (name[i] == '&' && i + 1 < name.size()) ++i;  // "&&" is a shown "&".
    out += name[i];
  }
  return out;
}

QString ShownKeys(const QString& text) {
  const qsizetype tab = text.indexOf('\t');
  return tab < 0 ? QString() : text.mid(tab + 1);
}

QMenu* OwningMenu(const QAction* item) {
  // An action can sit in several widgets; the first menu found counts, and owners of other kinds
  // are passed over.
  for (QObject* owner : item->associatedObjects()) {
    if (auto* menu = qobject_cast<QMenu*>(owner)) return menu;
  }
  return nullptr;
}

// Modelled on the interface Qt gives every menu item, which it builds only
// when no factory answers for the action; the one difference is the name.
class KeysApartMenuItem : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  explicit KeysApartMenuItem(QAction* item) : item_(item) {}

  // The QPointer turns null when the action is deleted, so an interface that outlives its action
  // reports itself invalid.
  bool isValid() const override { return item_ && OwningMenu(item_); }
  QObject* object() const override { return item_; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(OwningMenu(item_));
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessible::Role role() const override { return QAccessible::MenuItem; }
  void setText(QAccessible::Text, const QString&) override {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) return ShownName(item_->text());
    if (kind == QAccessible::Accelerator) return KeysAsAccelerator(ShownKeys(item_->text()));
    return {};
  }

  QRect rect() const override {
    QMenu* menu = OwningMenu(item_);
    if (!menu) return {};
    // actionGeometry is relative to the menu, while accessible rectangles are in screen
    // coordinates.
    return menu->actionGeometry(item_).translated(menu->mapToGlobal(QPoint(0, 0)));
  }

  QAccessible::State state() const override {
    QAccessible::State state;
    QMenu* menu = OwningMenu(item_);
    state.invisible = !menu || !menu->isVisible() || !item_->isVisible();
    state.focused = menu && menu->activeAction() == item_;
    state.disabled = !item_->isEnabled();
    state.checkable = item_->isCheckable();
    state.checked = item_->isChecked();
    return state;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast must happen here: the second base lies at a different address from `this`, and a
    // void* can no longer be adjusted by the caller.
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& action) override {
    if (action == pressAction() && item_->isEnabled()) item_->trigger();
  }
  QStringList keyBindingsForAction(const QString& action) const override {
    const QString keys = text(QAccessible::Accelerator);
    if (action != pressAction() || keys.isEmpty()) return {};
    return {keys};
  }

 private:
  QPointer<QAction> item_;
};

QAccessibleInterface* KeysApartFactory(const QString&, QObject* object) {
  auto* item = qobject_cast<QAction*>(object);
  // Null for an unmarked action leaves it to Qt's own interface.
  if (!item || !item->property(kKeysApartProperty).toBool()) return nullptr;
  return new KeysApartMenuItem(item);
}

}  // namespace

// An empty text parses to an empty sequence and comes back empty, which keyBindingsForAction takes
// as no shortcut.
QString KeysAsAccelerator(const QString& shown_keys) {
  QString keys = shown_keys;
  keys.remove(' ');
  keys.replace("Control", "Ctrl");
  return QKeySequence::fromString(keys, QKeySequence::PortableText)
      .toString(QKeySequence::PortableText);
}

void SeparateKeysFromName(QAction* item) {
  static const bool installed = [] {
    QAccessible::installFactory(KeysApartFactory);
    return true;
  }();
  static_cast<void>(installed);
  item->setProperty(kKeysApartProperty, true);
}

}  // namespace quillon
