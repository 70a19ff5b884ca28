#pragma once
// The desk's windows that follow customers and the card readers:
// "Sovitut yhteydenotot" (agreed contacts), "Viimeinen veto" (the last card
// read) and "Käyntilista." (the newest visits). Thin views over the cores in
// customerpages.h and lastcard.h.
#include <QTimer>
#include <QWidget>
#include <functional>

#include "cardnumber.h"
#include "customerpages.h"
#include "lastcard.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTableWidget;

namespace porvali {

class ThhALed;

class ContactListWindow : public QWidget {
  Q_OBJECT
 public:
  ContactListWindow(db::Database &db, DeskUser user, int maxRows, QWidget *parent = nullptr);

  void fill();
  QComboBox *periodBox() const { return period_; }
  QComboBox *stateBox() const { return state_; }
  QComboBox *wayBox() const { return way_; }
  QTableWidget *grid() const { return grid_; }
  const QList<ContactListRow> &rows() const { return rows_; }

 signals:
  // A double click: the customer register opens on the customer and the entry.
  void openCustomer(const QString &customer, const QString &contact);
  void closeRequested();

 private:
  db::Database &db_;
  DeskUser user_;
  int maxRows_;
  QComboBox *period_, *state_, *way_;
  QTableWidget *grid_;
  QList<ContactListRow> rows_;
};

class LastCardWindow : public QWidget {
  Q_OBJECT
 public:
  struct Setup {
    reports::LastCardOptions options;
    int displaySeconds = 30;  // [Defaults] LastCardDisplayTime
    bool stretch = false;     // [Kinex] Stretch
  };
  LastCardWindow(db::Database &db, Setup setup, QWidget *parent = nullptr);

  const reports::LastCardView &view() const { return view_; }
  QLineEdit *field(const QString &name) const;
  QPlainTextEdit *remarks() const { return remarks_; }
  QLabel *picture() const { return picture_; }
  ThhALed *lamp() const { return lamp_; }
  QTimer &clearTimer() { return clear_; }

 public slots:
  // Reads the last card again (the main window calls it on message 32854).
  void refreshData();
  void clearScreen();

 signals:
  void closeRequested();

 private:
  void showView();

  db::Database &db_;
  Setup setup_;
  reports::LastCardView view_;
  QHash<QString, QLineEdit *> fields_;
  QPlainTextEdit *remarks_;
  QLabel *picture_, *lampLine_;
  ThhALed *lamp_;
  QTimer clear_;
};

class VisitListWindow : public QWidget {
  Q_OBJECT
 public:
  VisitListWindow(db::Database &db, int gridMaxCount, const CardNumberSettings &cards, QWidget *parent = nullptr);
  QTableWidget *grid() const { return grid_; }

 signals:
  void closeRequested();

 private:
  QTableWidget *grid_;
};

}  // namespace porvali
