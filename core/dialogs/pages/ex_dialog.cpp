/*
 * Gives a property page its working copy of the target's data and the services its controls share.
 * The constructor copies the target into the page, Create binds the controls to that copy once,
 * OnOk reads the fields back into it, and WriteBack alone touches the target. Controls are found
 * by their "ctrlId" property, and the searches by id stop at a page nested in this one. Dropped
 * text goes through one look-up, DropTargetAt, both while the drag moves and when it lands, so the
 * two cannot disagree on which field takes it.
 */
#include "core/dialogs/pages/ex_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDragEnterEvent>
#include <QEventLoop>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextEdit>
#include <QVariant>
#include <functional>
#include <thread>

#include "core/dialogs/exchange/dialog_data.h"
#include "core/net/socket_address.h"
#include "platform/ui/completion_popup.h"
#include "platform/ui/message_box.h"
#include "platform/ui/string_table.h"
#include "platform/ui/wait_cursor.h"
#include "system/error.h"

namespace {

// The shared buttons' tooltips where the string table has no text.
struct FixedTooltip {
  int id;
  const char* text;
};
constexpr FixedTooltip kFixedTooltips[] = {
    {1012, "Validate information"}, {1013, "Validate information"},
    {1014, "Validate information"}, {1023, "Validate information"},
    {1067, "Validate information"}, {1035, "Select service"},
    {1075, "Select service"},       {1036, "Select process"},
    {1063, "Browse file"},          {1064, "Browse directory"},
    {1078, "Select host"},          {1143, "Select host"},
    {1144, "Select host"},          {1087, "Select user"},
    {1142, "Select user"},          {1145, "Select shared resource"},
};

// Checks the string itself first, so that TooltipText is asked only for an id whose string has
// text; an id of 0 counts as no id.
QString OwnTooltip(const QWidget* control) {
  const int id = _data::ControlId(control);
  return id != 0 && !kv::LoadString(id).isEmpty() ? kv::TooltipText(id) : QString();
}

// Runs work on a worker thread and returns when it is done. The GUI thread
// keeps painting meanwhile; the user's input waits, as the test is modal.
void RunOnWorker(const std::function<void()>& work) {
  kv::WaitCursor wait;
  QEventLoop loop;
  // The quit is queued to the GUI thread, so it is not lost when work ends before loop.exec
  // starts: it waits there as an event. The join afterwards lets the caller read what work wrote
  // through its references.
  std::thread worker([&] {
    work();
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
}

// The table's text is the printf format and both arguments go in as UTF-8 char pointers, so it may
// hold at most two %s and no other conversions. A format with a single %s ignores second.
QString Format(int stringId, const QString& first, const QString& second = QString()) {
  const QByteArray a = first.toUtf8();
  const QByteArray b = second.toUtf8();
  return QString::asprintf(kv::LoadString(stringId).toUtf8().constData(), a.constData(), b.constData());
}

// The two Qt classes do not derive from each other, so both casts are needed. A null widget gives
// false.
bool IsMultiLineEdit(const QWidget* widget) {
  return qobject_cast<const QPlainTextEdit*>(widget) != nullptr || qobject_cast<const QTextEdit*>(widget) != nullptr;
}

}  // namespace

ExDialog::ExDialog(_data::BaseData* target, bool prune, QWidget* parent)
    : DialogData(parent), target_(target), prune_(prune) {
  // The marks are cleared after the copy, so that those RemoveUnused goes by come from this page's
  // own exchange. A null target leaves nothing to copy, and WriteBack then does nothing.
  if (target_ != nullptr) AssignFrom(*target_);
  ResetUsedFlag();
}

bool ExDialog::Create(QWidget* parent) {
  setParent(parent);
  hide();
  // A page made before is only moved to the new parent: a second exchange would overwrite what the
  // user has typed with the bag's values. The flag is set at the very end, so a failed exchange
  // can be tried again.
  if (created_) return true;
  if (!UpdateData(false)) return false;
  for (QWidget* control : findChildren<QWidget*>()) {
    if (!control->toolTip().isEmpty()) continue;
    const QString tip = TooltipFor(control);
    if (!tip.isEmpty()) control->setToolTip(tip);
  }
  created_ = true;
  return true;
}

void ExDialog::OnAfterFirstDataInit() {
  if (prune_) RemoveUnused();
}

void ExDialog::OnOk() { SaveAndValidate(); }

void ExDialog::WriteBack() {
  if (target_ != nullptr) target_->UpdateFrom(*this);
}

int ExDialog::TemplateId() const { return _data::ControlId(this); }

void ExDialog::SetTemplateId(int id) { setProperty("ctrlId", id); }

QWidget* ExDialog::Control(int id) const {
  const QList<QWidget*> children = findChildren<QWidget*>();
  for (QWidget* child : children) {
    // The isValid test matters for id 0: a missing property also converts to 0, and without the
    // test a plain label would match.
    const QVariant value = child->property("ctrlId");
    if (value.isValid() && value.toInt() == id && OwnControl(child)) return child;
  }
  return nullptr;
}

bool ExDialog::OwnControl(const QWidget* control) const {
  // The walk starts at the parent, so a nested page itself still counts as a control of this page
  // while the fields inside it do not. The control must be a descendant of this page; Control
  // passes no others.
  for (const QWidget* w = control->parentWidget(); w != nullptr && w != this; w = w->parentWidget()) {
    if (qobject_cast<const _data::DialogData*>(w) != nullptr) return false;
  }
  return true;
}

void ExDialog::EnableControl(int id, bool enable) {
  if (QWidget* control = Control(id)) control->setEnabled(enable);
}

void ExDialog::ShowControl(int id, bool show) {
  if (QWidget* control = Control(id)) control->setVisible(show);
}

QString ExDialog::TooltipFor(const QWidget* control) {
  if (control == nullptr) return {};
  QString tip = OwnTooltip(control);
  if (!tip.isEmpty()) return tip;
  if (qobject_cast<const QRadioButton*>(control) != nullptr && control->parentWidget() != nullptr) {
    const QObjectList& siblings = control->parentWidget()->children();
    // Goes backwards from the button through its siblings, skipping other widgets and radio
    // buttons without a text. With radio buttons A (has a text), B and C in that order, C passes
    // over B and takes A's.
    for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(control)) - 1; i >= 0; --i) {
      const auto* radio = qobject_cast<const QRadioButton*>(siblings[i]);
      if (radio == nullptr) continue;
      tip = OwnTooltip(radio);
      if (!tip.isEmpty()) return tip;
    }
  }
  const int id = _data::ControlId(control);
  for (const FixedTooltip& fixed : kFixedTooltips) {
    if (fixed.id == id) return QString::fromLatin1(fixed.text);
  }
  return {};
}

bool ExDialog::AutoComplete(int id, unsigned flags) {
  QWidget* control = Control(id);
  auto* combo = qobject_cast<QComboBox*>(control);
  // A combo box that is not editable has no line edit, so it ends in false here.
  QLineEdit* edit = combo != nullptr ? combo->lineEdit() : qobject_cast<QLineEdit*>(control);
  if (edit == nullptr) return false;
  // The edit owns the completer and the completer owns the file model, so both go with the field.
  auto* completer = new QCompleter(edit);
  if ((flags & kAcfFileSystem) != 0) {
    auto* files = new QFileSystemModel(completer);
    files->setRootPath(QString());
    completer->setModel(files);
  } else if (combo != nullptr) {
    // The history entries are the field's recently used values.
    completer->setModel(combo->model());
  }
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  // Qt offers either a list of suggestions or the rest of the first match
  // written into the field; the list shows more, so suggesting wins.
  completer->setCompletionMode((flags & kAcfAutoSuggestForceOn) != 0 || (flags & kAcfAutoAppendForceOn) == 0
                                   ? QCompleter::PopupCompletion
                                   : QCompleter::InlineCompletion);
  // Of the two force flags, 0x40000000 alone gives inline completion; 0x10000000, both together or
  // neither give the popup.
  kv::LetInputPassCompletion(completer);
  if (combo != nullptr) {
    combo->setCompleter(completer);
  } else {
    edit->setCompleter(completer);
  }
  return true;
}

void ExDialog::TestHostName(const QString& host) {
  const std::string name = host.toStdString();
  std::string address;
  std::string reason;
  bool resolved = false;
  // The worker touches only these locals, and the message boxes wait until it has been joined, as
  // widgets belong to the GUI thread. Port 0 will do, since only the address is wanted.
  RunOnWorker([&] {
    try {
      address = SocketAddress(name, 0).GetAddressText();
      resolved = true;
    } catch (const std_error::Error& error) {
      reason = error.Message();
    }
  });
  if (resolved) {
    kv::MessageBox(this, Format(kv::kIdsHostResolved, host, QString::fromStdString(address)),
                   kv::kMbOk | kv::kMbIconInformation);
  } else {
    kv::MessageBox(this, Format(kv::kIdsHostUnresolved, host, QString::fromStdString(reason)),
                   kv::kMbOk | kv::kMbIconExclamation);
  }
}

void ExDialog::RegisterDropTarget(int id) {
  // The control should exist by now: its own drop handling is switched off only in this first
  // call, as a repeated id returns at once.
  if (!dropTargets_.insert(id).second) return;
  setAcceptDrops(true);
  // The page takes the drop, so that it replaces the text rather than
  // inserting it where the field would.
  if (QWidget* control = Control(id)) {
    control->setAcceptDrops(false);
    // The inner widgets, such as a combo box's edit field or a text field's viewport, would
    // otherwise get the drop before the page does.
    for (QWidget* inner : control->findChildren<QWidget*>()) inner->setAcceptDrops(false);
  }
}

QWidget* ExDialog::DropTargetAt(const QPoint& pos, const QMimeData* mime) const {
  if (mime == nullptr || !mime->hasText()) return nullptr;
  // childAt gives the innermost widget, often a viewport or a combo box's edit field, so the walk
  // climbs to the registered control. The first registered one decides: if it is disabled the drop
  // is refused, even inside another registered field.
  for (QWidget* widget = childAt(pos); widget != nullptr && widget != this; widget = widget->parentWidget()) {
    // A nested page's fields are its own to register.
    if (qobject_cast<_data::DialogData*>(widget) != nullptr) return nullptr;
    const int id = _data::ControlId(widget);
    if (id != 0 && dropTargets_.count(id) != 0) return widget->isEnabled() ? widget : nullptr;
  }
  return nullptr;
}

void ExDialog::keyPressEvent(QKeyEvent* event) {
  const bool escape =
      event->key() == Qt::Key_Escape || ((event->modifiers() & Qt::ControlModifier) != 0 &&
                                         (event->key() == Qt::Key_Cancel || event->key() == Qt::Key_Pause));
  // The focus widget is looked up afresh because the key arrives here only after the field has
  // passed it on. In other fields Escape goes on to the base class.
  if (escape && IsMultiLineEdit(QApplication::focusWidget()) && isAncestorOf(QApplication::focusWidget())) {
    event->accept();
    return;
  }
  DialogData::keyPressEvent(event);
}

void ExDialog::dragEnterEvent(QDragEnterEvent* event) {
  // Any text is let in, so that moving on to a field that takes it is heard;
  // dragMoveEvent says where it may land.
  if (event->mimeData() == nullptr || !event->mimeData()->hasText()) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void ExDialog::dragMoveEvent(QDragMoveEvent* event) {
  if (DropTargetAt(event->position().toPoint(), event->mimeData()) != nullptr) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void ExDialog::dropEvent(QDropEvent* event) {
  QWidget* target = DropTargetAt(event->position().toPoint(), event->mimeData());
  if (target == nullptr) {
    event->ignore();
    return;
  }
  const QString text = event->mimeData()->text();
  // A combo box that is not editable matches none of the casts and ends in the refusal below.
  if (auto* combo = qobject_cast<QComboBox*>(target); combo != nullptr && combo->isEditable()) {
    combo->setEditText(text);
  } else if (auto* edit = qobject_cast<QLineEdit*>(target)) {
    edit->setText(text);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(target)) {
    plain->setPlainText(text);
  } else if (auto* rich = qobject_cast<QTextEdit*>(target)) {
    // The text goes in as plain text, so dropped markup shows as typed characters.
    rich->setPlainText(text);
  } else {
    event->ignore();
    return;
  }
  // Copy, not move, so that the source of the drag keeps its text.
  event->setDropAction(Qt::CopyAction);
  event->accept();
}
