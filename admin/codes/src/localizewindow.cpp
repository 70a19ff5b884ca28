/*
 * Walks a window and its named descendants, builds a key from object names for each text, and
 * writes the translated text back through the setters. The title is done first, then
 * localizeObject picks the properties by the type of each object. Database errors are caught per
 * object and kept in `loc.LastError`. NameFormLabels has to run before LocalizeWindow, since
 * objects without a name are skipped.
 */
#include "localizewindow.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>

#include "database.h"
#include "lookup.h"

namespace porvali {
namespace {

// The first matching type wins, and an object of another type is left alone. Keys have the form
// window.object.property: the label LblKieli in the window MdiCKieli gets
// "MdiCKieli.LblKieli.Caption".
void localizeObject(Localizer &loc, const QString &form, QObject *o) {
  const auto translate = [&loc](const QString &key, QString &value) { loc.translate(key, value); };
  const QString base = form + QLatin1Char('.') + o->objectName() + QLatin1Char('.');
  // Reads a property, translates the copy and writes it back. If the look-up throws, the setter is
  // not reached and the property keeps its old text.
  auto pair = [&](auto get, auto set, const char *property) {
    QString v = get();
    translate(base + QLatin1String(property), v);
    set(v);
  };
  if (auto *m = qobject_cast<QMenu *>(o)) {
    pair([m] { return m->title(); }, [m](const QString &v) { m->setTitle(v); }, "Caption");
    // A menu's hint is kept on the action that represents it in its parent menu or menu bar.
    QAction *a = m->menuAction();
    pair([a] { return a->statusTip(); }, [a](const QString &v) { a->setStatusTip(v); }, "Hint");
  } else if (auto *a = qobject_cast<QAction *>(o)) {
    pair([a] { return a->text(); }, [a](const QString &v) { a->setText(v); }, "Caption");
    pair([a] { return a->statusTip(); }, [a](const QString &v) { a->setStatusTip(v); }, "Hint");
  } else if (auto *l = qobject_cast<QLabel *>(o)) {
    pair([l] { return l->text(); }, [l](const QString &v) { l->setText(v); }, "Caption");
    pair([l] { return l->toolTip(); }, [l](const QString &v) { l->setToolTip(v); }, "Hint");
  } else if (auto *b = qobject_cast<QAbstractButton *>(o)) {
    if (auto *tb = qobject_cast<QToolButton *>(b); tb && tb->defaultAction()) return;  // the action carries it
    pair([b] { return b->text(); }, [b](const QString &v) { b->setText(v); }, "Caption");
    pair([b] { return b->toolTip(); }, [b](const QString &v) { b->setToolTip(v); }, "Hint");
  } else if (auto *g = qobject_cast<QGroupBox *>(o)) {
    pair([g] { return g->title(); }, [g](const QString &v) { g->setTitle(v); }, "Caption");
    pair([g] { return g->toolTip(); }, [g](const QString &v) { g->setToolTip(v); }, "Hint");
  } else if (auto *c = qobject_cast<QComboBox *>(o)) {
    if (c->isEditable()) return;  // free text, not a fixed list
    pair([c] { return c->toolTip(); }, [c](const QString &v) { c->setToolTip(v); }, "Hint");
    // Items are keyed by position, so inserting or reordering them ties existing rows to other
    // texts. The third item of CBKieli has the key ending "CBKieli.Items_2".
    for (int i = 0; i < c->count(); ++i) {
      QString v = c->itemText(i);
      translate(base + QStringLiteral("Items_") + QString::number(i), v);
      c->setItemText(i, v);
    }
  } else if (auto *e = qobject_cast<QLineEdit *>(o)) {
    pair([e] { return e->toolTip(); }, [e](const QString &v) { e->setToolTip(v); }, "Hint");
  } else if (auto *t = qobject_cast<QTabWidget *>(o)) {
    pair([t] { return t->toolTip(); }, [t](const QString &v) { t->setToolTip(v); }, "Hint");
    for (int i = 0; i < t->count(); ++i) {
      // A page's texts belong to the tab widget, but their key also includes the page's object
      // name, so moving a tab does not change its key.
      const QString page = base + t->widget(i)->objectName() + QLatin1Char('.');
      QString caption = t->tabText(i), hint = t->tabToolTip(i);
      translate(page + QStringLiteral("Caption"), caption);
      translate(page + QStringLiteral("Hint"), hint);
      t->setTabText(i, caption);
      t->setTabToolTip(i, hint);
    }
  } else if (auto *lk = qobject_cast<LookUpDialog *>(o)) {
    // This changes the dialog's stored setup. LookUpWindow copies that setup when it is
    // constructed, so the translation must come before the look-up is opened.
    LookUpSetup &s = lk->setup();
    translate(base + QStringLiteral("FormCaption"), s.caption);
    translate(base + QStringLiteral("RGCaption"), s.orderCaption);
    for (int i = 0; i < s.columns.size(); ++i)  // a column without a title shows its field's name
      if (!s.columns[i].title.isEmpty())
        translate(base + QStringLiteral("Headers_") + QString::number(i), s.columns[i].title);
    for (int i = 0; i < s.orderNames.size(); ++i)
      translate(base + QStringLiteral("RGNameList_") + QString::number(i), s.orderNames[i]);
  }
}

}  // namespace

void LocalizeWindow(QWidget *form, Localizer &loc) {
  if (!form || !loc.active()) return;
  const QString name = form->objectName();
  // The title has its own try block, so a failure here does not keep the controls from being
  // translated.
  try {
    QString title = form->windowTitle();
    loc.translate(name + QStringLiteral(".Title"), title);
    form->setWindowTitle(title);
  } catch (const db::DbError &e) {
    loc.LastError = e.text();
  }
  // The search is recursive and by QObject, so it also reaches objects that are not widgets, such
  // as actions and look-up dialogs owned by the window.
  for (QObject *o : form->findChildren<QObject *>()) {
    // An unnamed object has no usable key, and names beginning with "qt_" belong to Qt's own
    // internal widgets.
    if (o->objectName().isEmpty() || o->objectName().startsWith(QLatin1String("qt_"))) continue;
    try {
      localizeObject(loc, name, o);
    } catch (const db::DbError &e) {
      loc.LastError = e.text();  // one failing control does not stop the others
    }
  }
}

// Only labels that have a buddy and no name yet are changed. A label whose field is called EdtNimi
// becomes LblEdtNimi.
void NameFormLabels(QWidget *window) {
  for (QLabel *l : window->findChildren<QLabel *>()) {
    if (!l->objectName().isEmpty() || !l->buddy()) continue;
    QWidget *buddy = l->buddy();
    if (buddy->objectName().isEmpty())  // a row of several widgets: name it by its first named one
      for (QWidget *w : buddy->findChildren<QWidget *>())
        if (!w->objectName().isEmpty()) {
          buddy = w;
          break;
        }
    // When neither the buddy nor any widget inside it has a name, the label stays unnamed and
    // LocalizeWindow skips it.
    if (!buddy->objectName().isEmpty()) l->setObjectName(QStringLiteral("Lbl") + buddy->objectName());
  }
}

void LocalizeWindow(QWidget *window) {
  Localizer loc;
  LocalizeWindow(window, loc);
}

}  // namespace porvali
