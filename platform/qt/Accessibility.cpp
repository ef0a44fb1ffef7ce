#include "platform/qt/Accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>

namespace {

// A drop-down list as Qt's own interface presents it, but named by its accessible name (or its
// label), with the item shown as its value: a role, the states of a list that drops down, the
// dropped-down list as its one child, and the actions that open and close it.
class AccessibleDropDownList : public QAccessibleWidget {
 public:
  explicit AccessibleDropDownList(QComboBox* combo)
      : QAccessibleWidget(combo, QAccessible::ComboBox) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value)
      return Combo()->currentText();
    const QString text = QAccessibleWidget::text(kind);
    return kind == QAccessible::Name && text.isEmpty() ? Combo()->currentText() : text;
  }

  int childCount() const override { return 1; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 ? QAccessible::queryAccessibleInterface(Combo()->view()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child != nullptr && child->object() == Combo()->view() ? 0 : -1;
  }
  QAccessibleInterface* childAt(int /*x*/, int /*y*/) const override { return nullptr; }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    state.expanded = Combo()->view()->isVisible();
    return state;
  }

  QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
  void doAction(const QString& action) override {
    if (action != showMenuAction() && action != pressAction())
      return;
    if (Combo()->view()->isVisible())
      Combo()->hidePopup();
    else
      Combo()->showPopup();
  }
  QStringList keyBindingsForAction(const QString& /*action*/) const override { return {}; }

 private:
  QComboBox* Combo() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* DropDownListInterface(const QString& className, QObject* object) {
  if (className == QLatin1String("QComboBox") && object->isWidgetType())
    return new AccessibleDropDownList(static_cast<QComboBox*>(object));
  return nullptr;
}

}  // namespace

void NameDropDownListsForAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(DropDownListInterface);
    return true;
  }();
  (void)installed;
}
