/*
 * Doubles each ampersand so a typed title shows as typed.
 */
#include "widgets/MenuTitles.h"

QString menuTitleForText(const QString &text)
{
    QString title = text;
    title.replace(QLatin1Char('&'), QLatin1String("&&"));
    return title;
}
