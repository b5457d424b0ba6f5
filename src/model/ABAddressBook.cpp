/*
 * Answers the address-book questions by reading the shared vCard folder afresh on every call.
 * cards() turns each card file into (file name, person) pairs, and people, groups, membership,
 * look-up by unique id and opening for editing all walk that list. Groups are derived from the
 * people's categories, each name once, in first-seen order, with the name as its id. The "me" card
 * reads only the one file the folder names for it, and addRecord writes a new file named from the
 * person.
 */
#include "model/ABAddressBook.h"

#include "model/VCard.h"
#include "platform/VCardFolder.h"

ABAddressBook &ABAddressBook::sharedAddressBook()
{
    // A function-local static, built on the first call and shared by every caller afterwards.
    static ABAddressBook book;
    return book;
}

QList<ABAddressBook::Card> ABAddressBook::cards() const
{
    QList<Card> cards;
    for (const VCardFolder::CardFile &file : VCardFolder::sharedFolder().cardFiles()) {
        // A file that does not read as people is skipped rather than failing the whole list. Each
        // person keeps its file's name so that openRecordForEditing can open the file that holds
        // it.
        const std::optional<QList<Person>> people = peopleWithVCardRepresentation(file.data, nullptr, file.fileName);
        if (!people)
            continue;
        for (const Person &person : *people)
            cards.append({file.fileName, person});
    }
    return cards;
}

QList<Person> ABAddressBook::people() const
{
    QList<Person> people;
    for (const Card &card : cards())
        people.append(card.person);
    return people;
}

QList<ABGroup> ABAddressBook::groups() const { return groupsOf(people()); }

QList<ABGroup> ABAddressBook::groupsOf(const QList<Person> &people)
{
    QList<ABGroup> groups;
    QStringList names;
    for (const Person &person : people) {
        for (const QString &name : person.categories()) {
            // A linear check keeps each category once: people with {"Work"} and {"Work", "Golf"}
            // give the groups Work, then Golf.
            if (!names.contains(name)) {
                names.append(name);
                groups.append({name, name});
            }
        }
    }
    return groups;
}

QList<Person> ABAddressBook::membersOfGroup(const ABGroup &group) const { return membersOf(people(), group); }

QList<Person> ABAddressBook::membersOf(const QList<Person> &people, const ABGroup &group)
{
    QList<Person> members;
    for (const Person &person : people) {
        if (person.categories().contains(group.name))
            members.append(person);
    }
    return members;
}

std::optional<Person> ABAddressBook::recordForUniqueId(const QString &uniqueId) const
{
    // An empty id matches nothing, even a card whose uniqueId() is empty.
    if (uniqueId.isEmpty())
        return std::nullopt;
    for (const Card &card : cards()) {
        if (card.person.uniqueId() == uniqueId)
            return card.person;
    }
    return std::nullopt;
}

std::optional<Person> ABAddressBook::me() const
{
    // Only the "me" card's own file is read, not the whole folder.
    VCardFolder &folder = VCardFolder::sharedFolder();
    const QString meFile = folder.meCardFileName();
    if (meFile.isEmpty())
        return std::nullopt;
    const std::optional<VCardFolder::CardFile> file = folder.cardFile(meFile);
    if (!file)
        return std::nullopt;
    const std::optional<QList<Person>> people = peopleWithVCardRepresentation(file->data, nullptr, file->fileName);
    // Only the first person of the file counts; an unreadable or empty file gives no "me".
    if (!people || people->isEmpty())
        return std::nullopt;
    return people->first();
}

bool ABAddressBook::addRecord(const Person &person, QString *error) const
{
    VCardFolder &folder = VCardFolder::sharedFolder();
    QString name = person.composedName();
    // A card with no composed name is filed under its organization; folder.proposedFileName turns
    // either one into the file name.
    if (name.isEmpty())
        name = person.organization();
    return folder.writeCardFile(folder.proposedFileName(name), vCardRepresentation(person), error);
}

bool ABAddressBook::openRecordForEditing(const QString &uniqueId) const
{
    if (uniqueId.isEmpty())
        return false;
    // The first card with that id wins, and the whole file holding it is opened.
    for (const Card &card : cards()) {
        if (card.person.uniqueId() == uniqueId)
            return VCardFolder::sharedFolder().openCardFile(card.fileName);
    }
    return false;
}
