#include "platform/qt/Fonts.h"

#include <QStringList>

namespace korvanta::qt {

QFont DesignFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

QFont ImpactFont(int pixelHeight)
{
    QFont font;
    font.setFamilies({QStringLiteral("Impact"), QStringLiteral("Liberation Sans Narrow"),
                      QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setBold(true);
    font.setStretch(QFont::Condensed);
    return font;
}

}  // namespace korvanta::qt
