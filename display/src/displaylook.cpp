/*
 * Reads, writes and computes the geometry, fonts and colours of the display's labels. A look
 * starts from built-in defaults, and load replaces just those values the store holds in usable
 * form; save writes the same keys back, so the two must be kept in step.
 */
#include "displaylook.h"

#include "ini.h"

namespace porvali {

namespace {

QFont defaultFont() {
  QFont f(QStringLiteral("Verdana"));
  f.setPixelSize(27);
  return f;
}

// A missing or unreadable colour gives an invalid QColor, and the fallback stands.
QColor readColor(const IniStore &ini, const QString &key, const QColor &fallback) {
  const QColor c = QColor::fromString(ini.readString(DisplayLook::kSection, key));
  return c.isValid() ? c : fallback;
}

}  // namespace

// The tops become 10, 60 and 110.
DisplayLook::DisplayLook() {
  for (int i = 0; i < 3; ++i) {
    labels[i].top = 10 + i * 50;
    labels[i].font = defaultFont();
  }
}

DisplayLook DisplayLook::load(const IniStore &ini) {
  DisplayLook look;
  const QString &s = kSection;
  for (int i = 0; i < 3; ++i) {
    Label &l = look.labels[i];
    const QString key = QString::fromLatin1(kLabelKeys[i]);
    l.left = ini.readInt(s, key + QStringLiteral("Left"), l.left);
    l.top = ini.readInt(s, key + QStringLiteral("Top"), l.top);
    l.width = std::max(20, ini.readInt(s, key + QStringLiteral("Width"), l.width));
    // Parsed into a separate font, so that text which does not parse leaves the default font
    // untouched.
    QFont f;
    const QString fontText = ini.readString(s, key + QStringLiteral("Font"));
    if (!fontText.isEmpty() && f.fromString(fontText)) l.font = f;
  }
  look.textColor = readColor(ini, QStringLiteral("FontColor"), look.textColor);
  look.background = readColor(ini, QStringLiteral("Color"), look.background);
  look.fullScreen = ini.readBool(s, QStringLiteral("FullScreen"), false);
  return look;
}

// The &= does not short-circuit: after a failed write the remaining values are still written, and
// the result is false.
bool DisplayLook::save(IniStore &ini) const {
  bool ok = true;
  const QString &s = kSection;
  for (int i = 0; i < 3; ++i) {
    const Label &l = labels[i];
    const QString key = QString::fromLatin1(kLabelKeys[i]);
    ok &= ini.writeString(s, key + QStringLiteral("Left"), QString::number(l.left));
    ok &= ini.writeString(s, key + QStringLiteral("Top"), QString::number(l.top));
    ok &= ini.writeString(s, key + QStringLiteral("Width"), QString::number(l.width));
    ok &= ini.writeString(s, key + QStringLiteral("Font"), l.font.toString());
  }
  // name() gives the #rrggbb form, which readColor takes back; blue becomes #0000ff.
  ok &= ini.writeString(s, QStringLiteral("FontColor"), textColor.name());
  ok &= ini.writeString(s, QStringLiteral("Color"), background.name());
  ok &= ini.writeBool(s, QStringLiteral("FullScreen"), fullScreen);
  return ok;
}

// With a background 640 wide, x = 30 gives a width of 600; x = 635 would give -5 and is raised to
// 20.
QRect dropLabel(int x, int y, int height, int backgroundWidth) {
  // A drop near the right edge still leaves a label wide enough to drag back.
  return QRect(x, y, std::max(20, backgroundWidth - x - 10), height);
}

}  // namespace porvali
