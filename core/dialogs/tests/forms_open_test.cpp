// Every form of the tree opens in Qt Designer. The forms are loaded with
// QUiLoader, which reads a form as Designer does: a form that does not load,
// or that loads with a complaint (an unknown property, a layout item of no
// widget, broken XML), fails here with the form's name. A custom widget that
// the loader does not know is made as the class it extends, as Designer
// shows a promoted widget; that alone is no complaint.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QStringList>
#include <QUiLoader>
#include <QWidget>
#include <memory>

namespace forms_open_test {

QStringList& Complaints() {
  static QStringList complaints;
  return complaints;
}

void Collect(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  // A promoted widget is made as its base class, as in Designer.
  if (text.contains("was unable to create a custom widget") && text.contains("defaulting to base class")) return;
  Complaints() << text;
}

QStringList Forms() {
  QStringList forms;
  const QString root = QStringLiteral(CORVANE_SOURCE_DIR);
  for (const char* folder : {"core", "monitor", "platform", "processes", "addins", "tools", "service", "wizards"}) {
    QDirIterator it(root + "/" + folder, {"*.ui"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) forms << it.next().mid(root.size() + 1);
  }
  forms.sort();
  return forms;
}

TEST(Forms, EveryFormLoadsAsDesignerLoadsIt) {
  const QStringList forms = Forms();
  ASSERT_GE(forms.size(), 27) << "the forms were found";
  for (const QString& form : forms) {
    SCOPED_TRACE(form.toStdString());
    QFile file(QStringLiteral(CORVANE_SOURCE_DIR) + "/" + form);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    Complaints().clear();
    QtMessageHandler previous = qInstallMessageHandler(Collect);
    QUiLoader loader;
    std::unique_ptr<QWidget> widget(loader.load(&file));
    qInstallMessageHandler(previous);
    EXPECT_NE(widget, nullptr) << loader.errorString().toStdString();
    EXPECT_TRUE(Complaints().isEmpty()) << Complaints().join("\n").toStdString();
  }
}

}  // namespace forms_open_test
