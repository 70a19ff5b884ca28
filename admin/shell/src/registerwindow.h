#pragma once
// The one window of every register: built from the register's definition,
// a thin view over its editor core. Fields in a form with their labels as
// accessible names; "&Haku", "&Talleta", "&Uusi", "&Poista", "&Sulje" (and
// "Edellinen"/"Seuraava" where the register browses); an optional grid.
#include <QHash>
#include <QWidget>
#include <functional>
#include <memory>

#include "recordeditor.h"

class QLabel;
class QPushButton;
class QTabWidget;

namespace porvali {

class RowTableModel;
class RowGrid;

class RegisterWindow : public QWidget {
  Q_OBJECT
 public:
  explicit RegisterWindow(std::unique_ptr<RecordEditor> editor, QWidget *parent = nullptr);
  ~RegisterWindow() override;

  RecordEditor &editor() { return *editor_; }
  QWidget *fieldWidget(const QString &field) const { return widgets_.value(field); }
  QPushButton *button(const QString &name) const { return buttons_.value(name); }
  RowGrid *grid() const { return grid_; }
  // The tab pages of the fields (null when the register has none); a window
  // that adds pages of its own puts them here.
  QTabWidget *pages() const { return tabs_; }
  QString statusText() const;

  // Questions and messages go through these (tests answer them).
  std::function<bool(const QString &question)> confirm;
  std::function<void(const QString &text, const QString &caption)> inform;

  // The buttons' actions, also for the walkthrough and tests.
  void search();
  void save();
  void clearScreen();
  void remove();
  void browse(bool forward);
  void loadGridRow(int row);
  // Shows the editor's values anew (after the editor was driven directly).
  void refresh();
  // A field's search button: the choice is typed into the field.
  void searchInto(const FieldSpec &f);

 signals:
  void closeRequested();
  // The screen was shown anew from the editor (after a load, save, clear…).
  void refreshed();

 private:
  void build();
  QWidget *makeField(const FieldSpec &f);
  void fieldEdited(const QString &field, const QString &text);
  void fieldLeft(const QString &field);
  void refreshGrid();
  void showOutcome(const EditorOutcome &out);
  QString tr_(const UiText &t) const;
  void guarded(const std::function<void()> &action);

  std::unique_ptr<RecordEditor> editor_;
  QHash<QString, QWidget *> widgets_;
  QHash<QString, QPushButton *> buttons_;
  RowGrid *grid_ = nullptr;
  QTabWidget *tabs_ = nullptr;
  RowTableModel *gridModel_ = nullptr;
  QLabel *status_ = nullptr;
  bool refreshing_ = false;
};

}  // namespace porvali
