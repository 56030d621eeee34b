#include "ui/platform/font.h"

#include <QFont>
#include <QString>

namespace {

QString FamilyFor(const std::string& name) {
  if (name == "Arial") return QStringLiteral("Liberation Sans");
  // Times New Roman, and Symbol, whose letters DisplayedText turns Greek.
  return QStringLiteral("Liberation Serif");
}

// The Greek letter that the Symbol font draws for each Latin letter.
const char16_t SymbolLower[] = u"αβχδεφγηιϕκλμνοπθρστυϖωξψζ";
const char16_t SymbolUpper[] = u"ΑΒΧΔΕΦΓΗΙϑΚΛΜΝΟΠΘΡΣΤΥςΩΞΨΖ";

}  // namespace

QFont ToQFont(const TFont& font) {
  QFont result(FamilyFor(font.name));
  result.setPixelSize(font.height);
  result.setItalic(font.italic);
  return result;
}

QString DisplayedText(const std::string& text, const TFont& font) {
  QString shown = QString::fromStdString(text);
  if (font.name != "Symbol") return shown;
  for (QChar& c : shown) {
    const char16_t u = c.unicode();
    if (u >= u'a' && u <= u'z') c = QChar(SymbolLower[u - u'a']);
    if (u >= u'A' && u <= u'Z') c = QChar(SymbolUpper[u - u'A']);
  }
  return shown;
}
