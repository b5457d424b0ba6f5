/*
 * Maps each GlimraField to its spelling and back. Names come from an array filled from
 * kGlimraFieldNames and indexed by field. glimraFieldOfName() looks names up in a hash built on
 * its first call from the same spellings, numbered ones included.
 */
#include "automation/GlimraFieldNames.h"

#include <QHash>

#include <array>

namespace {

// The names as Qt strings, built once.
const std::array<QString, kGlimraFieldCount> &glimraNames()
{
    static const std::array<QString, kGlimraFieldCount> names = [] {
        std::array<QString, kGlimraFieldCount> made;
        for (const GlimraFieldName &entry : kGlimraFieldNames)
            made[std::size_t(entry.field)] = QString::fromLatin1(entry.name);
        return made;
    }();
    return names;
}

} // namespace

const QString &glimraName(GlimraField field) { return glimraNames()[std::size_t(field)]; }

QString glimraName(GlimraField field, int number)
{
    // Q_ASSERT checks the 1-to-count range only in debug builds; ToAddressLine with 3 gives
    // "ToAddress3".
    Q_ASSERT(number >= 1 && number <= glimraFieldName(field).numbered);
    return glimraName(field) + QString::number(number);
}

std::optional<std::pair<GlimraField, int>> glimraFieldOfName(const QString &name)
{
    static const QHash<QString, std::pair<GlimraField, int>> fields = [] {
        QHash<QString, std::pair<GlimraField, int>> made;
        for (const GlimraFieldName &entry : kGlimraFieldNames) {
            // A numbered field enters only under its numbered names, so bare "ToAddress" stays
            // ToAddress's own key and the hash holds no duplicate.
            if (entry.numbered == 0)
                made.insert(glimraName(entry.field), {entry.field, 0});
            for (int number = 1; number <= entry.numbered; ++number)
                made.insert(glimraName(entry.field, number), {entry.field, number});
        }
        return made;
    }();
    const auto it = fields.constFind(name);
    if (it == fields.cend())
        return std::nullopt;
    return *it;
}
