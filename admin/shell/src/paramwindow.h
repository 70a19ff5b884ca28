#pragma once
// The parameters window: four pages over the parameter editor.
#include <QWidget>
#include <array>
#include <functional>

#include "paramedit.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QTabWidget;
class QPushButton;

namespace porvali {

class ParamWindow : public QWidget {
  Q_OBJECT
 public:
  ParamWindow(ParamEditor *editor, QWidget *parent = nullptr);
  ~ParamWindow() override;

  ParamForm formValues() const;
  void showValues(const ParamForm &f);
  // Saves, shows each refusal and closes; returns the refusals.
  QList<ParamMessage> save();
  // How a refusal is shown (a message box by default; tests replace it).
  std::function<void(const ParamMessage &)> showMessage;

  QTabWidget *pages() const { return pages_; }
  QLineEdit *field(const QString &objectName) const;

 private:
  QWidget *generalPage();
  QWidget *followPage();
  QWidget *bookPage();
  QWidget *buttonPage();
  QLineEdit *edit(const char *name, int maxLength = 0);
  QCheckBox *check(const char *name, const QString &caption);

  std::unique_ptr<ParamEditor> editor_;
  QTabWidget *pages_;
  QLineEdit *asiNo_, *kausiVrk_, *kAikaRaja_, *vuoroNo_, *vuoroEnnen_, *vuoroAsNo_, *kaynPv_, *cashCard_;
  QComboBox *color_, *commPort_, *soundCard_, *font_, *charset_, *via_;
  QLineEdit *soundDir_, *eKirjeFile_, *labelFile_, *maxPictures_, *perSeries_, *between_, *lastCardId_;
  QLineEdit *cashName_, *printerNode_, *maxRes_, *maxForward_;
  QCheckBox *finger_, *eMail_, *stretch_, *company_, *extInfo_, *cardChanges_, *cardPrice_;
  struct ButtonRow {
    QComboBox *mode;
    QLineEdit *caption, *help, *value;
    QCheckBox *moveStart, *reset;
  };
  std::array<ButtonRow, 3> buttons_{};
};

}  // namespace porvali
