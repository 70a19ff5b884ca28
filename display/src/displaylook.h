#pragma once
// The stored look of the follow-up display: where each of the three labels
// stands, its font, the text and background colours. Kept in PoWin.ini.
#include <QColor>
#include <QFont>
#include <QRect>
#include <array>

namespace porvali {

class IniStore;

struct DisplayLook {
  struct Label {
    int left = 10, top = 10, width = 600;
    QFont font;
  };
  static inline const QString kSection = QStringLiteral("TfrmVisoroMain");
  static inline const char *const kLabelKeys[3] = {"LblName", "LblText", "LblRemark"};

  std::array<Label, 3> labels;  // name, second line, remark
  QColor textColor = Qt::white;
  QColor background = Qt::blue;
  bool fullScreen = false;

  DisplayLook();
  static DisplayLook load(const IniStore &ini);
  bool save(IniStore &ini) const;
};

// A label dropped at (x, y) of the background: its left edge goes to x, its top
// to y, and it reaches to 10 pixels short of the background's right edge.
QRect dropLabel(int x, int y, int height, int backgroundWidth);

}  // namespace porvali
