/*
 * Keeps the address drawer's state: the chooser of sources (the whole book, each group in
 * CompareABGroup order, the imported list), every address of the chosen source, the rows left
 * after searching and sorting, and the selected rows. Data flows from rebuild through
 * buildBookChooser and buildAddressBook into filter, which re-finds the remembered selection and
 * calls the changed hook. A changed selection goes to the host: one row fills the destination,
 * several start batch printing. awakeFromNib must run first; it builds both lists and subscribes
 * to the notifications that rebuild them and that save the source choice at termination.
 */
#include "sources/QVAddressBookController.h"

#include "model/QVAddressParsing.h"
#include "platform/ApplicationNotifications.h"
#include "platform/Dialogs.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/VCardFolder.h"
#include "model/VCard.h"
#include "services/QVServicesDefaultsKeys.h"
#include "sources/QVAddressBookHost.h"
#include "sources/QVAddressBookImportController.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace {

// Read once by the constructor and written back only when the application terminates, so a crash
// keeps the earlier choice.
const QString kUseImportedAddressesKey = QStringLiteral("useImportedAddresses");

// The chooser's items as the drawer defines them: the first stands for the
// whole address book, the last for the imported list.
const QStringList kMenuTemplate = {QStringLiteral("Address Book"), QStringLiteral("Imported Addresses")};

UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }

// When set, no people or groups are read, so the chooser holds only the two fixed items and the
// list stays empty.
bool stampsOnly() { return defaults().boolForKey(QVKivoStampsVersionDefaultsKey); }

// The same address again after a rebuild: by id and label for an address of
// the book, else by the whole address.
bool isSameAddress(const QVAddress &a, const QVAddress &b)
{
    // Both id and label are needed to tell apart two addresses of one person, say "home" and
    // "work"; an address lacking either is compared whole, as imported addresses are.
    if (!a.abUniqueId().isEmpty() && !a.abLabel().isEmpty())
        return a.abUniqueId() == b.abUniqueId() && a.abLabel() == b.abLabel();
    return a == b;
}

} // namespace

QString qv_formattedAddressString(const Person &person)
{
    const ABMultiDictionaryValue &addresses = person.addresses();
    if (addresses.isEmpty())
        return QString();
    // A negative primary index means none is marked; with three addresses and no primary, index 2
    // is used.
    qsizetype index = addresses.primaryIndex();
    if (index < 0)
        index = addresses.count() - 1;
    const QVariantMap address = addresses.valueAtIndex(index);
    const auto part = [&address](const QString &key) { return address.value(key).toString(); };

    QString text;
    QString name = person.firstName();
    // Names are joined with single spaces and empty parts skipped, so "Ann", "" and "Lee" give
    // "Ann Lee".
    for (const QString &more : {person.middleName(), person.lastName()}) {
        if (!more.isEmpty())
            name += QLatin1Char(' ') + more;
    }
    if (!name.isEmpty())
        text += name + QLatin1Char('\n');
    if (!person.organization().isEmpty())
        text += person.organization() + QLatin1Char('\n');
    if (!part(kABAddressStreetKey).isEmpty())
        text += part(kABAddressStreetKey) + QLatin1Char('\n');
    text += part(kABAddressCityKey);
    for (const QString &key : {kABAddressStateKey, kABAddressZIPKey}) {
        if (!part(key).isEmpty())
            text += QLatin1Char(' ') + part(key);
    }
    const QString code = part(kABAddressCountryCodeKey);
    const QString country = part(kABAddressCountryKey);
    // A country name that is present is added even with a "us" code; a non-US code with an empty
    // name adds only the line break.
    if ((!code.isEmpty() && code.compare(QLatin1String("us"), Qt::CaseInsensitive) != 0) || !country.isEmpty())
        text += QLatin1Char('\n') + country;
    return text;
}

bool CompareABGroup(const ABGroup &a, const ABGroup &b)
{
    // Runs of digits compare by value (fewer digits after leading zeros is
    // smaller), everything else character by character ignoring case.
    const QString x = a.name.toCaseFolded();
    const QString y = b.name.toCaseFolded();
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < x.size() && j < y.size()) {
        if (x.at(i).isDigit() && y.at(j).isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < x.size() && x.at(ei).isDigit())
                ++ei;
            while (ej < y.size() && y.at(ej).isDigit())
                ++ej;
            qsizetype si = i;
            qsizetype sj = j;
            // Leading zeros are skipped but the last digit is kept, so "000" counts as the one
            // digit "0".
            while (si + 1 < ei && x.at(si).digitValue() == 0)
                ++si;
            while (sj + 1 < ej && y.at(sj).digitValue() == 0)
                ++sj;
            // After the zeros, the run with more digits is the larger number: "Group 2" sorts
            // before "Group 10" (one digit against two).
            if (ei - si != ej - sj)
                return ei - si < ej - sj;
            for (; si < ei; ++si, ++sj) {
                if (x.at(si).digitValue() != y.at(sj).digitValue())
                    return x.at(si).digitValue() < y.at(sj).digitValue();
            }
            i = ei;
            j = ej;
            continue;
        }
        // After case folding, characters compare by their UTF-16 value.
        if (x.at(i) != y.at(j))
            return x.at(i) < y.at(j);
        ++i;
        ++j;
    }
    // Reached when one name runs out: the one with fewer characters left is smaller, and equal
    // remainders give false both ways, so "a007" and "a7" are equivalent and stable_sort keeps
    // their book order.
    return x.size() - i < y.size() - j;
}

QVAddressBookController::QVAddressBookController() : m_useImportedFile(defaults().boolForKey(kUseImportedAddressesKey))
{}

QVAddressBookController::~QVAddressBookController() = default;

// rebuild runs before the observers are added, so the chooser index and the list exist before any
// notification; the lambdas capture this and are kept in m_observers.
void QVAddressBookController::awakeFromNib()
{
    rebuild();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    const auto bookChanged = [this](const Notification &) { rebuild(); };
    m_observers.push_back(center.addObserver(kABDatabaseChangedNotification, bookChanged));
    m_observers.push_back(center.addObserver(kABDatabaseChangedExternallyNotification, bookChanged));
    // The program saves many choices as user defaults as the user goes; only
    // a change of one the list is made from reads the book again (a large
    // book or imported list took most of a second at every change).
    m_observers.push_back(center.addObserver(NSUserDefaultsDidChangeNotification, [this](const Notification &) {
        if (listDefaults() != m_listDefaults)
            buildAddressBook();
    }));
    // Only the source choice is saved; the chosen group is not, so each start shows either the
    // whole book or the imported list.
    m_observers.push_back(center.addObserver(NSApplicationWillTerminateNotification, [this](const Notification &) {
        defaults().setBool(m_useImportedFile, kUseImportedAddressesKey);
    }));
    // Whatever rebuild reselected is dropped, so the drawer opens with no row selected; the host
    // is not told.
    m_selectedRows.clear();
    m_rememberedSelection.clear();
    notifyChanged();
}

void QVAddressBookController::notifyChanged()
{
    if (changed)
        changed();
}

// Passing the one list to both builders avoids reading the book twice, and in stamps mode the
// empty list keeps either from reading it.
void QVAddressBookController::rebuild()
{
    // The book's cards are read once for the chooser's groups and the list.
    const QList<Person> everyone = stampsOnly() ? QList<Person>() : ABAddressBook::sharedAddressBook().people();
    buildBookChooser(&everyone);
    buildAddressBook(&everyone);
}

// Compared as a whole list, so a change of any one value rebuilds; the display order only affects
// nameText yet still triggers a rebuild.
QStringList QVAddressBookController::listDefaults()
{
    return {defaults().stringForKey(QVABLabelFilterDefaultsKey), defaults().stringForKey(QVABSortOrderDefaultsKey),
            defaults().stringForKey(QVABDisplayOrderDefaultsKey), stampsOnly() ? QStringLiteral("stamps") : QString(),
            defaults().stringForKey(VCardFolderDefaultsKey)};
}

// Titles are index 0 for the book, 1..n for the sorted groups (indented two spaces, or empty for
// an unnamed group) and the last for the imported list; with 3 groups the imported list is index
// 4.
void QVAddressBookController::buildBookChooser(const QList<Person> *everyone)
{
    m_chooserTitles = {kMenuTemplate.first()};
    m_groupArray.clear();
    if (!stampsOnly()) {
        m_groupArray = everyone ? ABAddressBook::groupsOf(*everyone) : ABAddressBook::sharedAddressBook().groups();
        std::stable_sort(m_groupArray.begin(), m_groupArray.end(), CompareABGroup);
        for (const ABGroup &group : std::as_const(m_groupArray))
            m_chooserTitles.append(group.name.isEmpty() ? QString() : QStringLiteral("  ") + group.name);
    }
    m_chooserTitles.append(kMenuTemplate.mid(1));
    // The imported list wins over any kept group filter, which stays set for when the book is
    // chosen again.
    if (m_useImportedFile) {
        m_selectedChooserIndex = int(m_chooserTitles.size()) - 1;
        return;
    }
    // The kept group is found again by unique id, since sorting or renaming may move it: a group
    // now sorted first gives index 1.
    if (m_filterGroup) {
        for (qsizetype i = 0; i < m_groupArray.size(); ++i) {
            if (m_groupArray.at(i).uniqueId == m_filterGroup->uniqueId) {
                m_selectedChooserIndex = int(i) + 1;
                return;
            }
        }
    }
    // A group that no longer exists falls back to the whole book and its filter is dropped.
    m_selectedChooserIndex = 0;
    m_filterGroup.reset();
}

// An empty filter or an exact match passes; the "other" filter passes any label but home and work,
// so "vacation" passes and "home" does not. The default is read again for each address.
bool QVAddressBookController::passesLabelFilter(const QString &label) const
{
    const QString filter = defaults().stringForKey(QVABLabelFilterDefaultsKey);
    if (filter.isEmpty() || label == filter)
        return true;
    return filter == kABOtherLabel && label != kABHomeLabel && label != kABWorkLabel;
}

// Records the defaults first, so the user-defaults observer compares against the values this list
// was built from. m_filteredArray is not cleared here, so filter can still map the old selected
// rows to addresses.
void QVAddressBookController::buildAddressBook(const QList<Person> *everyone)
{
    m_listDefaults = listDefaults();
    m_addressArray.clear();
    m_people.clear();
    if (!stampsOnly()) {
        if (m_useImportedFile) {
            // A list that cannot be read shows as empty.
            for (const QVariant &element : readImportedAddressList().value_or(QVariantList())) {
                if (element.typeId() == QMetaType::QVariantMap)
                    m_addressArray.append(QVAddress::addressWithDictionary(element.toMap()));
            }
        } else {
            const ABAddressBook &book = ABAddressBook::sharedAddressBook();
            const QList<Person> read = everyone ? *everyone : book.people();
            // m_people gets every person shown, even those with no address passing the filter, so
            // nameText can find them by id.
            const QList<Person> people = m_filterGroup ? ABAddressBook::membersOf(read, *m_filterGroup) : read;
            for (const Person &person : people) {
                m_people.insert(person.uniqueId(), person);
                for (qsizetype i = 0; i < person.addresses().count(); ++i) {
                    if (!passesLabelFilter(person.addresses().labelAtIndex(i)))
                        continue;
                    // addressWithABPerson may give no address for an entry; such entries are left
                    // out.
                    if (const std::optional<QVAddress> address = addressWithABPerson(person, i))
                        m_addressArray.append(*address);
                }
            }
        }
    }
    filter();
}

// The selected rows index the previous m_filteredArray, so they must become addresses before it is
// cleared. With no row selected the earlier remembered addresses stay: a search that hides the
// selected row and is then cleared selects it again.
void QVAddressBookController::filter()
{
    const qsizetype selectedBefore = m_selectedRows.size();
    if (!m_selectedRows.isEmpty()) {
        m_rememberedSelection.clear();
        for (const qsizetype row : std::as_const(m_selectedRows))
            m_rememberedSelection.append(m_filteredArray.at(row));
    }

    m_filteredArray.clear();
    for (const QVAddress &address : std::as_const(m_addressArray)) {
        if (m_searchText.isEmpty() || address.formattedAddress().contains(m_searchText, Qt::CaseInsensitive))
            m_filteredArray.append(address);
    }
    // The imported list keeps its file order; the book sorts by first name for "F", else by last
    // name, and stable_sort keeps equal names in book order.
    if (!m_useImportedFile) {
        const bool byFirstName = defaults().stringForKey(QVABSortOrderDefaultsKey) == QLatin1String("F");
        std::stable_sort(m_filteredArray.begin(), m_filteredArray.end(),
                         [byFirstName](const QVAddress &a, const QVAddress &b) {
                             return (byFirstName ? a.nameCompare(b) : a.lastNameCompare(b)) < 0;
                         });
    }

    m_processingNotification = true;
    m_selectedRows.clear();
    for (const QVAddress &remembered : std::as_const(m_rememberedSelection)) {
        for (qsizetype row = 0; row < m_filteredArray.size(); ++row) {
            // Each remembered address takes the first matching row not yet taken, so two identical
            // imported entries both remembered reselect two rows.
            if (isSameAddress(remembered, m_filteredArray.at(row)) && !m_selectedRows.contains(row)) {
                m_selectedRows.append(row);
                break;
            }
        }
    }
    std::sort(m_selectedRows.begin(), m_selectedRows.end());
    m_processingNotification = false;
    notifyChanged();

    // The host hears only of a selection that shrank from several rows to one or none, e.g. three
    // selected and a search leaving one sends that address alone; other changes made here are not
    // passed on.
    if (selectedBefore > 1 && m_selectedRows.size() < 2)
        selectionDidChange();
}

QStringList QVAddressBookController::columns() const
{
    if (m_useImportedFile)
        return {NameColumn, AddressColumn};
    return {NameColumn, LabelColumn, AddressColumn};
}

// Imported addresses and the "FL" order use the address's own name; otherwise the person's title,
// last, first, middle name and suffix, e.g. "Dr. Lee Ann"; an address whose person is not in
// m_people gives "last first". An empty result falls back to the address's name.
QString QVAddressBookController::nameText(const QVAddress &address) const
{
    QString text;
    if (m_useImportedFile || defaults().stringForKey(QVABDisplayOrderDefaultsKey) == QLatin1String("FL")) {
        text = address.name();
    } else if (const auto person = m_people.constFind(address.abUniqueId()); person != m_people.constEnd()) {
        if (!person->title().isEmpty())
            text = person->title() + QLatin1Char(' ');
        text += person->lastName();
        for (const QString &part : {person->firstName(), person->middleName(), person->suffix()}) {
            if (!part.isEmpty())
                text += QLatin1Char(' ') + part;
        }
    } else {
        text = QStringLiteral("%1 %2").arg(address.lastName(), address.firstName());
    }
    text = text.trimmed();
    return text.isEmpty() ? address.name() : text;
}

// Rows out of range and unknown columns give an empty string.
QString QVAddressBookController::textForColumn(const QString &column, qsizetype row) const
{
    if (row < 0 || row >= m_filteredArray.size())
        return QString();
    const QVAddress &address = m_filteredArray.at(row);
    if (column == NameColumn)
        return nameText(address);
    if (column == AddressColumn)
        return address.formattedAddressOnOneLineWithoutName();
    if (column == LabelColumn)
        return address.abLabel();
    return QString();
}

// With 2 groups the titles are 4: index 0 or below is the whole book, 1 and 2 the groups, 3 or
// above the imported list. The stored index is clamped into the titles' range, and the selection
// is cleared so nothing from the old source is reselected.
void QVAddressBookController::chooseBook(int index)
{
    if (index <= 0) {
        m_useImportedFile = false;
        m_filterGroup.reset();
    } else if (index >= m_chooserTitles.size() - 1) {
        m_useImportedFile = true;
    } else {
        m_useImportedFile = false;
        if (index - 1 < m_groupArray.size())
            m_filterGroup = m_groupArray.at(index - 1);
    }
    m_selectedChooserIndex = std::clamp(index, 0, int(m_chooserTitles.size()) - 1);
    m_selectedRows.clear();
    m_rememberedSelection.clear();
    buildAddressBook();
}

void QVAddressBookController::setSearchText(const QString &text)
{
    m_searchText = text;
    filter();
}

// Rows out of range and repeated rows are dropped and the rest sorted; their addresses become the
// remembered selection that later filters restore.
void QVAddressBookController::selectRows(const QList<qsizetype> &rows)
{
    m_selectedRows.clear();
    for (const qsizetype row : rows) {
        if (row >= 0 && row < m_filteredArray.size() && !m_selectedRows.contains(row))
            m_selectedRows.append(row);
    }
    std::sort(m_selectedRows.begin(), m_selectedRows.end());
    m_rememberedSelection.clear();
    for (const qsizetype row : std::as_const(m_selectedRows))
        m_rememberedSelection.append(m_filteredArray.at(row));
    notifyChanged();
    selectionDidChange();
}

void QVAddressBookController::selectRow(qsizetype row)
{
    if (row < 0 || row >= m_filteredArray.size())
        return;
    selectRows({row});
}

void QVAddressBookController::selectionDidChange()
{
    if (m_processingNotification)
        return;
    passOnSelection();
}

// The host is asked for on each call, and nothing happens without one. An empty selection only
// clears the destination in batch mode; otherwise the first selected row fills it, and with more
// than one row every selected address, the first included, goes to batch printing.
void QVAddressBookController::passOnSelection()
{
    const std::shared_ptr<QVAddressBookHost> host = addressBookHost();
    if (!host)
        return;
    if (m_selectedRows.isEmpty()) {
        if (host->inBatchMode())
            host->newPackageWithAddressString(QString(), QString(), QString(), false);
        return;
    }
    const QVAddress &first = m_filteredArray.at(m_selectedRows.first());
    host->newPackageWithAddressString(first.formattedAddress(), first.email(), first.phone(),
                                      first.associatedDescription().value_or(QString()),
                                      first.associatedReferenceID().value_or(QString()), false);
    if (m_selectedRows.size() > 1) {
        QList<QVAddress> addresses;
        for (const qsizetype row : std::as_const(m_selectedRows))
            addresses.append(m_filteredArray.at(row));
        host->enterBatchPrintWithAddresses(addresses);
    }
}

bool QVAddressBookController::canEditCard() const { return m_selectedRows.size() == 1 && !m_useImportedFile; }

bool QVAddressBookController::canExportVCard() const { return !m_selectedRows.isEmpty(); }

// The proposed name counts the other rows: "Ann Lee" plus one gives "Ann Lee and 1 other.vcf",
// plus two "... and 2 others.vcf".
void QVAddressBookController::exportVCard()
{
    if (m_selectedRows.isEmpty())
        return;
    const QString name = VCardFolder::safeFileName(m_filteredArray.at(m_selectedRows.first()).name());
    const qsizetype others = m_selectedRows.size() - 1;
    const QString proposed = others == 0 ? QStringLiteral("%1.vcf").arg(name)
                                         : QStringLiteral("%1 and %2 other%3.vcf")
                                               .arg(name)
                                               .arg(others)
                                               .arg(others > 1 ? QStringLiteral("s") : QString());
    const std::optional<QString> path =
        runSavePanel(SavePanel{QStringLiteral("Export vCard"), proposed, {QStringLiteral("vcf")}});
    if (!path)
        return;
    QByteArray data;
    const ABAddressBook &book = ABAddressBook::sharedAddressBook();
    for (const qsizetype row : std::as_const(m_selectedRows)) {
        const QVAddress &address = m_filteredArray.at(row);
        // A book address exports its person's whole card, looked up again by id and skipped when
        // gone; two selected addresses of one person write that card twice. Imported addresses are
        // written from the address itself.
        if (!address.abUniqueId().isEmpty()) {
            if (const std::optional<Person> person = book.recordForUniqueId(address.abUniqueId()))
                data += vCardRepresentation(*person);
        } else {
            data += vCardRepresentation(address);
        }
    }
    // QSaveFile replaces the target only after a full write and commit; any failure leaves it as
    // it was and shows an alert.
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        runAlert(alertWithText(QStringLiteral("Couldn't Export"),
                               QStringLiteral("Couldn't export as %1.").arg(QFileInfo(*path).fileName())));
    }
}

void QVAddressBookController::editCard()
{
    if (m_useImportedFile || m_selectedRows.isEmpty())
        return;
    const QString id = m_filteredArray.at(m_selectedRows.first()).abUniqueId();
    if (!id.isEmpty())
        ABAddressBook::sharedAddressBook().openRecordForEditing(id);
}

QVAddressBookImportController &QVAddressBookController::importController()
{
    if (!m_importController)
        m_importController = std::make_unique<QVAddressBookImportController>();
    return *m_importController;
}

// When the imported list is already shown, its first selected address is remembered so the rebuilt
// list selects it again if an equal address is still there; the search is cleared and the drawer
// opened.
bool QVAddressBookController::importFile()
{
    if (!importController().import())
        return false;
    std::optional<QVAddress> remembered;
    if (m_useImportedFile && !m_selectedRows.isEmpty())
        remembered = m_filteredArray.at(m_selectedRows.first());
    m_useImportedFile = true;
    m_selectedRows.clear();
    m_rememberedSelection.clear();
    m_selectedChooserIndex = int(m_chooserTitles.size()) - 1;
    m_searchText.clear();
    if (remembered)
        m_rememberedSelection = {*remembered};
    buildAddressBook();
    m_drawerOpen = true;
    notifyChanged();
    return true;
}

void QVAddressBookController::deleteSelectedRow()
{
    if (!m_useImportedFile) {
        if (beep)
            beep();
        return;
    }
    if (m_selectedRows.isEmpty())
        return;
    QString error;
    // The stored file is read again rather than m_addressArray, because elements that are not
    // dictionaries are not shown yet must be kept.
    const std::optional<QVariantList> stored = readImportedAddressList(&error);
    if (!stored) {
        // Never replace a list that could not be read.
        runAlert(alertWithText(QStringLiteral("Couldn't Delete"), error));
        return;
    }
    QList<QVariantMap> doomed;
    for (const qsizetype row : std::as_const(m_selectedRows))
        doomed.append(m_filteredArray.at(row).plist());
    QVariantList kept;
    for (const QVariant &element : *stored) {
        // Every stored dictionary equal to any selected address is removed, duplicates included.
        const bool remove = element.typeId() == QMetaType::QVariantMap &&
            std::any_of(doomed.begin(), doomed.end(),
                        [&element](const QVariantMap &d) { return isEqualStoredDictionary(d, element.toMap()); });
        if (!remove)
            kept.append(element);
    }
    if (!writePropertyListFile(QVAddressBookImportController::filePath(), kept, PropertyListFormat::Binary, &error)) {
        runAlert(alertWithText(QStringLiteral("Couldn't Delete"), error));
        return;
    }
    // The first deleted position then selects the next address: deleting rows 2 and 3 of 6 selects
    // row 2, formerly row 4. Past the end nothing is selected and the host is not told.
    const qsizetype position = m_selectedRows.first();
    m_selectedRows.clear();
    m_rememberedSelection.clear();
    buildAddressBook();
    if (position < m_filteredArray.size())
        selectRows({position});
}
