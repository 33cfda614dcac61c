#include "ui/accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QShortcut>
#include <QVariant>
#include <algorithm>

namespace qev {

namespace {

// Dynamic properties: the mark of a named field with its captions, and the status panel's
// whole text.
constexpr const char* kNamedField = "qevNamedField";
constexpr const char* kCaptions = "qevCaptions";
constexpr const char* kStatusPanel = "qevStatusPanel";
constexpr const char* kWholeText = "qevWholeText";

using TCaptions = QList<QPointer<QLabel>>;

// A combo box named by its accessible name, valued by its text, labelled by its captions. Its
// children are those Qt gives a combo box: the list, then the text box of an editable one.
class TNamedCombo : public QAccessibleWidget {
 public:
  explicit TNamedCombo(QComboBox* Combo) : QAccessibleWidget(Combo, QAccessible::ComboBox) {}

  QString text(QAccessible::Text Kind) const override {
    if (Kind == QAccessible::Value) return Combo()->currentText();
    return QAccessibleWidget::text(Kind);
  }

  int childCount() const override { return Combo()->lineEdit() != nullptr ? 2 : 1; }

  QAccessibleInterface* child(int Index) const override {
    if (Index == 0) return QAccessible::queryAccessibleInterface(Combo()->view());
    if (Index == 1 && Combo()->lineEdit() != nullptr) {
      return QAccessible::queryAccessibleInterface(Combo()->lineEdit());
    }
    return nullptr;
  }

  int indexOfChild(const QAccessibleInterface* Child) const override {
    if (Child == nullptr) return -1;
    if (Child->object() == Combo()->view()) return 0;
    if (Combo()->lineEdit() != nullptr && Child->object() == Combo()->lineEdit()) return 1;
    return -1;
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = Combo()->isEditable();
    state.expandable = true;
    state.expanded = Combo()->view()->isVisible();
    return state;
  }

  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation Match) const override {
    auto own = QAccessibleWidget::relations(Match);
    if ((Match & QAccessible::Label) == 0) return own;
    // The captions first, in the order given (column, then row), then what Qt relates.
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> related;
    for (const QPointer<QLabel>& caption : Combo()->property(kCaptions).value<TCaptions>()) {
      QAccessibleInterface* face =
          caption.isNull() ? nullptr : QAccessible::queryAccessibleInterface(caption.data());
      if (face != nullptr) related.append({face, QAccessible::Label});
    }
    for (const auto& relation : own) {
      if (!related.contains(relation)) related.append(relation);
    }
    return related;
  }

  QStringList actionNames() const override {
    return QAccessibleWidget::actionNames() << showMenuAction() << pressAction();
  }

  void doAction(const QString& Action) override {
    if (Action == showMenuAction() || Action == pressAction()) {
      Combo()->showPopup();
      return;
    }
    QAccessibleWidget::doAction(Action);
  }

 private:
  QComboBox* Combo() const { return static_cast<QComboBox*>(object()); }
};

// The status panel: named by its whole text, which it also offers as its text, so that the
// replacement of one text by the next reaches a screen reader as a text change.
class TStatusPanel : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit TStatusPanel(QLabel* Label) : QAccessibleWidget(Label, QAccessible::StaticText) {}

  QString text(QAccessible::Text Kind) const override {
    if (Kind == QAccessible::Name) return Whole();
    return QAccessibleWidget::text(Kind);
  }

  void* interface_cast(QAccessible::InterfaceType Type) override {
    if (Type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(Type);
  }

  void selection(int, int* Start, int* End) const override { *Start = *End = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int Start, int End) const override {
    const QString whole = Whole();
    Start = std::clamp(Start, 0, static_cast<int>(whole.size()));
    End = std::clamp(End, Start, static_cast<int>(whole.size()));
    return whole.mid(Start, End - Start);
  }
  int characterCount() const override { return static_cast<int>(Whole().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* Start, int* End) const override {
    *Start = 0;
    *End = characterCount();
    return {};
  }

 private:
  QString Whole() const { return StatusPanelText(static_cast<const QLabel*>(object())); }
};

QAccessibleInterface* Factory(const QString&, QObject* Object) {
  if (Object == nullptr || !Object->isWidgetType()) return nullptr;
  if (Object->property(kNamedField).toBool()) {
    if (auto* combo = qobject_cast<QComboBox*>(Object)) return new TNamedCombo(combo);
  }
  if (Object->property(kStatusPanel).toBool()) {
    if (auto* label = qobject_cast<QLabel*>(Object)) return new TStatusPanel(label);
  }
  return nullptr;
}

// Marks Widget for the factory. An interface Qt made for it before (widgets are described as
// soon as they exist when a screen reader listens) is dropped, so the next one is ours.
template <typename TInterface>
void UseOurInterface(QWidget* Widget, const char* Mark) {
  static const bool installed = [] {
    QAccessible::installFactory(Factory);
    return true;
  }();
  (void)installed;
  Widget->setProperty(Mark, true);
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(Widget);
  if (made != nullptr && dynamic_cast<TInterface*>(made) == nullptr) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
  }
}

// Shows the panel's text wrapped over the panel's lines, and cuts it with an ellipsis only when
// it needs more lines than the panel has, whenever the panel's size or font changes.
class TElider : public QObject {
 public:
  explicit TElider(QLabel* Panel) : QObject(Panel), FPanel(Panel) {
    Panel->installEventFilter(this);
  }

  void Show() const {
    const QString whole = StatusPanelText(FPanel);
    if (Fits(whole)) {
      FPanel->setText(whole);
      return;
    }
    // The longest beginning that fits with the ellipsis, by halving.
    qsizetype fits = 0;
    qsizetype tooLong = whole.size();
    while (tooLong - fits > 1) {
      const qsizetype middle = fits + (tooLong - fits) / 2;
      (Fits(Cut(whole, middle)) ? fits : tooLong) = middle;
    }
    FPanel->setText(Cut(whole, fits));
  }

  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched == FPanel &&
        (Event->type() == QEvent::Resize || Event->type() == QEvent::FontChange)) {
      Show();
    }
    return QObject::eventFilter(Watched, Event);
  }

 private:
  static QString Cut(const QString& Whole, qsizetype Length) {
    return Whole.left(Length) + QChar(0x2026);
  }
  bool Fits(const QString& Text) const { return StatusTextFits(FPanel, Text); }

  QLabel* FPanel;
};

// The Latin letter on the key that carries a Cyrillic letter in the standard Russian layout,
// or 0 for a character that is no such letter.
QChar LatinOnTheSameKey(QChar Cyrillic) {
  static const QString cyrillic = QStringLiteral("ЙЦУКЕНГШЩЗФЫВАПРОЛДЯЧСМИТЬ");
  static const QString latin = QStringLiteral("QWERTYUIOPASDFGHJKLZXCVBNM");
  const qsizetype at = cyrillic.indexOf(Cyrillic.toUpper());
  return at < 0 ? QChar() : latin[at];
}

QChar MnemonicOf(const QString& Caption) {
  for (qsizetype i = 0; i + 1 < Caption.size(); ++i) {
    if (Caption[i] != QLatin1Char('&')) continue;
    if (Caption[i + 1] != QLatin1Char('&')) return Caption[i + 1];
    ++i;
  }
  return {};
}

// In an open menu, a Latin letter picks the item whose Cyrillic mnemonic is on the same key.
class TPhysicalKeys : public QObject {
 public:
  explicit TPhysicalKeys(QMenu* Menu) : QObject(Menu) { Menu->installEventFilter(this); }

  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() != QEvent::KeyPress) return QObject::eventFilter(Watched, Event);
    const auto* key = static_cast<QKeyEvent*>(Event);
    if (key->text().size() != 1 || key->text()[0].toLatin1() == 0) return false;
    for (QAction* action : static_cast<QMenu*>(Watched)->actions()) {
      const QChar mnemonic = MnemonicOf(action->text());
      if (!mnemonic.isNull() && LatinOnTheSameKey(mnemonic) == key->text()[0].toUpper()) {
        QKeyEvent translated(QEvent::KeyPress, mnemonic.toUpper().unicode(), key->modifiers(),
                             QString(mnemonic.toLower()));
        QCoreApplication::sendEvent(Watched, &translated);
        return true;
      }
    }
    return false;
  }
};

}  // namespace

void OpenMenusByPhysicalKeys(QMainWindow* Window) {
  QMenuBar* bar = Window->menuBar();
  for (QAction* item : bar->actions()) {
    QMenu* menu = item->menu();
    const QChar latin = LatinOnTheSameKey(MnemonicOf(item->text()));
    if (menu == nullptr || latin.isNull()) continue;
    auto* shortcut =
        new QShortcut(QKeySequence(Qt::ALT | static_cast<Qt::Key>(latin.unicode())), Window);
    QObject::connect(shortcut, &QShortcut::activated, bar,
                     [bar, item] { bar->setActiveAction(item); });
    new TPhysicalKeys(menu);
  }
}

void NameField(QComboBox* Field, const QString& Name, const std::vector<QLabel*>& Captions) {
  Field->setAccessibleName(Name);
  if (Field->lineEdit() != nullptr) Field->lineEdit()->setAccessibleName(Name);
  TCaptions captions;
  for (QLabel* caption : Captions) captions.append(caption);
  Field->setProperty(kCaptions, QVariant::fromValue(captions));
  UseOurInterface<TNamedCombo>(Field, kNamedField);
}

bool StatusTextFits(const QLabel* Panel, const QString& Text) {
  const QRect room = Panel->contentsRect();
  const QRect needed = QFontMetrics(Panel->font())
                           .boundingRect(QRect(0, 0, room.width(), room.height() * 4),
                                         Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, Text);
  return needed.width() <= room.width() && needed.height() <= room.height();
}

void MakeStatusPanel(QLabel* Panel) {
  Panel->setTextFormat(Qt::PlainText);
  Panel->setWordWrap(true);
  Panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  new TElider(Panel);
  UseOurInterface<TStatusPanel>(Panel, kStatusPanel);
}

void ShowInStatusPanel(QLabel* Panel, const QString& Text) {
  const QString before = StatusPanelText(Panel);
  if (before == Text) return;
  Panel->setProperty(kWholeText, Text);
  Panel->setToolTip(Text);
  for (QObject* child : Panel->children()) {
    if (const auto* elider = dynamic_cast<TElider*>(child)) elider->Show();
  }
  // The news as a live region gives it: the panel's text replaced, the new text whole.
  QAccessibleTextUpdateEvent event(Panel, 0, before, Text);
  QAccessible::updateAccessibility(&event);
}

QString StatusPanelText(const QLabel* Panel) { return Panel->property(kWholeText).toString(); }

QString WithoutMnemonic(const QString& Caption) {
  QString text;
  for (qsizetype i = 0; i < Caption.size(); ++i) {
    if (Caption[i] == QLatin1Char('&') && i + 1 < Caption.size()) ++i;
    text += Caption[i];
  }
  return text;
}

}  // namespace qev
