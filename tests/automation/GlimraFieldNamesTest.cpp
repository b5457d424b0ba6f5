// The table of Glimra field names: the names stored documents and scripts
// use, each spelled as they spell it and once; a request of every field is
// read by the table's names, and every element and attribute a reply writes
// (of a success, a failure, a purchase, a refused or stopped document) is a
// name of the table with that role, each such name written by some reply.
#include "AutomationFakes.h"
#include "ProgramExitReset.h"

#include "automation/GlimraFieldNames.h"
#include "model/QVAddress.h"
#include "model/XMLConversion.h"
#include "platform/ProgramExit.h"

#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace tolvane::test;

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

// A request of every field, as stored documents and scripts write them: the
// root's entries as attributes, the package's as attributes, child elements
// and entries of its service dictionaries.
const char kEveryField[] =
    "<Glimra Prompt=\"NO\" Test=\"NO\" OutputFile=\"%1\" QVTempNoPostage=\"YES\" QVPostageEnabled=\"YES\" "
    "QVAPOMismatchDetection=\"NO\" QVTestPrint=\"YES\" CallbackURL=\"http://127.0.0.1:9/cb\" "
    "CallbackMethod=\"BROWSER\">"
    "<Package ID=\"every\" MailClass=\"FIRST\" PackageType=\"RECTPARCEL\" FlatRate=\"NO\" OversizeRate=\"FALSE\" "
    "Width=\"1\" Length=\"2\" Depth=\"3\" NonMachinable=\"FALSE\" WeightOz=\"2\" BalloonRate=\"FALSE\" "
    "RetailIndicator=\"FALSE\" Value=\"5\" DateAdvance=\"0\" ToCountry=\"USA\" ToName=\"Ann Lee\" "
    "ToCompany=\"Lee Co\" ToAddress1=\"1 Main St\" ToAddress2=\"a\" ToAddress3=\"b\" ToAddress4=\"c\" "
    "ToAddress5=\"d\" ToAddress6=\"e\" ToCity=\"Springfield\" ToState=\"IL\" ToPostalCode=\"62701\" "
    "ToSMS=\"555-0100\" ToPhone=\"555-0101\" ToEMail=\"ann@example.com\" USPSTracking=\"ON\" "
    "DeliveryConfirmation=\"ON\" SignatureConfirmation=\"OFF\" InsuredMail=\"OFF\" ReplyPostage=\"FALSE\" "
    "Stealth=\"TRUE\" CostCenter=\"Dept\" Description=\"Books\" ReferenceID=\"R1\" RubberStamp1=\"One\" "
    "RubberStamp2=\"Two\" OriginCountry=\"USA\" CustomsFormType=\"CN22\" CustomsCertify=\"TRUE\" "
    "ContentsType=\"GIFT\" ContentsTypeOther=\"x\" CustomsComments=\"none\" CustomsSigner=\"Ann\" "
    "CustomsSendersCopy=\"FALSE\" LicenseNo=\"L\" CertificateNo=\"C\" InvoiceNo=\"I\" AesItnExemption=\"A\" "
    "ReturnAddressNickname=\"home\" ReturnAddress1=\"Bob Ray\" ReturnAddress2=\"2 Elm St\" ReturnAddress3=\"c\" "
    "ReturnAddress4=\"d\" ReturnAddress5=\"e\" ReturnAddress6=\"f\" ReturnAddressPhone=\"555-0102\" "
    "ReturnAddressEmail=\"bob@example.com\">"
    "<ToAddress>Ann Lee\n1 Main St\nSpringfield IL 62701</ToAddress>"
    "<ReturnAddress>Bob Ray\n2 Elm St\nSpringfield IL 62702</ReturnAddress>"
    "<CustomsWeight1>1</CustomsWeight1><CustomsQuantity1>1</CustomsQuantity1><CustomsValue1>2</CustomsValue1>"
    "<CustomsCountry1>USA</CustomsCountry1><CustomsDescription1>a</CustomsDescription1><CustomsHTS1>1</CustomsHTS1>"
    "<CustomsWeight2>1</CustomsWeight2><CustomsQuantity2>1</CustomsQuantity2><CustomsValue2>2</CustomsValue2>"
    "<CustomsCountry2>USA</CustomsCountry2><CustomsDescription2>b</CustomsDescription2><CustomsHTS2>2</CustomsHTS2>"
    "<CustomsWeight3>1</CustomsWeight3><CustomsQuantity3>1</CustomsQuantity3><CustomsValue3>2</CustomsValue3>"
    "<CustomsCountry3>USA</CustomsCountry3><CustomsDescription3>c</CustomsDescription3><CustomsHTS3>3</CustomsHTS3>"
    "<CustomsWeight4>1</CustomsWeight4><CustomsQuantity4>1</CustomsQuantity4><CustomsValue4>2</CustomsValue4>"
    "<CustomsCountry4>USA</CustomsCountry4><CustomsDescription4>d</CustomsDescription4><CustomsHTS4>4</CustomsHTS4>"
    "<CustomsWeight5>1</CustomsWeight5><CustomsQuantity5>1</CustomsQuantity5><CustomsValue5>2</CustomsValue5>"
    "<CustomsCountry5>USA</CustomsCountry5><CustomsDescription5>e</CustomsDescription5><CustomsHTS5>5</CustomsHTS5>"
    "<Services CertifiedMail=\"ON\" ReturnReceipt=\"ON\" RestrictedDelivery=\"OFF\" HoldForPickup=\"FALSE\" "
    "AdultSignatureRequired=\"OFF\" AdultSignatureRestricted=\"OFF\"/>"
    "<ExpressMailDeliveryOptions ExpressMailPremiumService=\"NO\" SundayDelivery=\"FALSE\" "
    "HolidayDelivery=\"FALSE\" PriorityMailExpress1030=\"FALSE\"/>"
    "<PriorityMailExpressDeliveryOptions SignatureWaiver=\"FALSE\" NoWeekendDelivery=\"FALSE\" "
    "NoHolidayDelivery=\"FALSE\" SignatureRequired=\"TRUE\" SaturdayDelivery=\"FALSE\"/>"
    "</Package></Glimra>";
const char kPurchase[] = "<Glimra><Purchase Amount=\"25.50\"/></Glimra>";

// The names of a dictionary's entries, by the role they have there; a
// package's service dictionaries are the package's own.
void addEntryNames(const QVariantMap &map, unsigned role, QMap<unsigned, QSet<QString>> &names)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        names[role] << it.key();
        const bool services = it.key() == s("Services") || it.key().endsWith(s("DeliveryOptions"));
        if (role == kGlimraRequestPackage && services)
            addEntryNames(it->toMap(), role, names);
        else if (role == kGlimraRequestRoot && it.key() == s("Package"))
            addEntryNames(it->toMap(), kGlimraRequestPackage, names);
        else if (role == kGlimraRequestRoot && it.key() == s("Purchase"))
            addEntryNames(it->toMap(), kGlimraRequestPurchase, names);
    }
}

// The names a reply writes, as written, by their role: the attributes and
// children of each "Package" (a success or a failure by its Status), of the
// "Purchase", and the root's own children.
void addReplyNames(const QString &reply, QMap<unsigned, QSet<QString>> &names)
{
    QXmlStreamReader xml(reply);
    QStringList path;
    QStringList children;
    QString status;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString name = xml.name().toString();
            if (path.isEmpty()) {
                names[kGlimraElement] << name;
            } else if (path.size() == 1 && (name == s("Package") || name == s("Purchase"))) {
                names[kGlimraElement] << name;
                for (const QXmlStreamAttribute &attribute : xml.attributes())
                    names[kGlimraReplyAttribute] << attribute.name().toString();
                children.clear();
                status.clear();
            } else if (path.size() == 1) {
                names[kGlimraReplyNotice] << name;
            } else if (path.size() == 2) {
                children << name;
                if (name == s("Status"))
                    status = xml.readElementText();
                if (xml.isEndElement())
                    continue; // (read to its end)
            }
            path << name;
        } else if (xml.isEndElement()) {
            const QString name = path.takeLast();
            if (path.size() == 1 && name == s("Package"))
                names[status == s("Success") ? kGlimraReplySuccess : kGlimraReplyFailure] +=
                    QSet<QString>(children.cbegin(), children.cend());
            else if (path.size() == 1 && name == s("Purchase"))
                names[kGlimraReplyPurchase] += QSet<QString>(children.cbegin(), children.cend());
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << reply.toStdString();
}

// The table's names of a role, numbered ones with each of their numbers.
QSet<QString> tableNames(unsigned role)
{
    QSet<QString> names;
    for (const GlimraFieldName &entry : kGlimraFieldNames) {
        if (!(entry.roles & role))
            continue;
        if (entry.numbered == 0)
            names << glimraName(entry.field);
        for (int number = 1; number <= entry.numbered; ++number)
            names << glimraName(entry.field, number);
    }
    return names;
}

std::string listed(const QSet<QString> &names)
{
    QStringList sorted(names.cbegin(), names.cend());
    sorted.sort();
    return sorted.join(s(" ")).toStdString();
}

const std::pair<unsigned, const char *> kRoles[] = {
    {kGlimraElement, "element"},
    {kGlimraRequestRoot, "request root"},
    {kGlimraRequestPackage, "request package"},
    {kGlimraRequestPurchase, "request purchase"},
    {kGlimraReplyAttribute, "reply attribute"},
    {kGlimraReplySuccess, "reply success"},
    {kGlimraReplyFailure, "reply failure"},
    {kGlimraReplyPurchase, "reply purchase"},
    {kGlimraReplyNotice, "reply notice"},
};

} // namespace

// Every name of a request of every field, and every name that replies of
// every shape write, is the table's name of that role; and every name the
// table gives a role stands there: a name spelled apart from the table, or a
// table name no document uses, fails.
TEST(GlimraFieldNames, RequestsAndRepliesUseTheTablesNamesAndNoOthers)
{
    QTemporaryDir dir;
    AutomationWorld world;
    QMap<unsigned, QSet<QString>> names;
    const QString everyField = s(kEveryField).arg(dir.filePath(s("reply.xml")));
    for (const QString &request : {everyField, s(kPurchase)}) {
        const std::optional<QVariantMap> plist = rho_propertyListFromXMLFormatNoExceptions(request);
        ASSERT_TRUE(plist.has_value());
        names[kGlimraElement] += QSet<QString>{plist->firstKey()};
        addEntryNames(plist->value(s("Glimra")).toMap(), kGlimraRequestRoot, names);
        addReplyNames(world.process(request), names);
    }

    // A live piece that the log describes with every text a success repeats,
    // and whose entry the log kept beside it.
    world.window->email = s("ann@example.com");
    world.window->onPrint = [&](bool) {
        QVariantMap entry = world.window->shipment->dictionary();
        for (const QString &key :
             {QVUSPSShipmentPICKey, QVUSPSShipmentOriginalPostageKey, QVUSPSShipmentCustomsBarcodeNumberKey,
              QVShipmentRubberStamp1Key, QVShipmentRubberStamp2Key})
            entry.insert(key, s("94001234567890123456"));
        entry.insert(QVUSPSShipmentInsuranceTypeKey, s("USPS"));
        entry.insert(QVUSPSShipmentInsurancePriceKey, s("2.00"));
        QVAddress to;
        to.setName(s("Ann Lee"));
        to.setStreet(s("1 Main St"));
        to.setCity(s("Springfield"));
        entry.insert(QVShipmentToAddressKey, to.plist());
        world.log->records << entry;
        world.automation->setLogError(s("The entry is kept beside the log."));
        return true;
    };
    const QString live = s("<Glimra Prompt=\"NO\"><Package ID=\"a\" MailClass=\"FIRST\" WeightOz=\"2\" "
                           "ToAddress=\"Ann Lee\n1 Main St\nSpringfield IL 62701\"/></Glimra>");
    addReplyNames(world.process(live), names);
    // A piece whose print failed, with its own texts and weight.
    world.window->onPrint = [&](bool) {
        world.automation->setLogError(s("The entry is kept beside the log."));
        return false;
    };
    addReplyNames(world.process(s("<Glimra Prompt=\"NO\"><Package MailClass=\"FIRST\" WeightOz=\"2\" "
                                  "ReferenceID=\"R\" Description=\"D\" ToAddress=\"Ann Lee\n1 Main St\n"
                                  "Springfield IL 62701\"/></Glimra>")),
                  names);
    // A purchase bought whose log entry was refused, with a settlement note,
    // and one a test document refuses.
    world.purchaseReply.recorded = true;
    world.purchaseReply.logged = false;
    world.purchaseReply.notes = {s("Settled.")};
    addReplyNames(world.process(s(kPurchase)), names);
    addReplyNames(world.process(s("<Glimra Test=\"YES\"><Purchase Amount=\"1\"/></Glimra>")), names);
    // A document that cannot be read, and one a stop ends.
    addReplyNames(world.process(s("<Glimra><Package></Glimra>")), names);
    {
        const tolvane::test::ProgramExitReset reset;
        requestProgramExit(0);
        addReplyNames(world.process(live), names);
    }

    for (const auto &[role, what] : kRoles) {
        const QSet<QString> table = tableNames(role);
        EXPECT_EQ(listed(names.value(role) - table), "") << what << ": names the table does not hold";
        EXPECT_EQ(listed(table - names.value(role)), "") << what << ": table names no document used";
    }
}

// Every spelling, numbered ones with each number, names one field: the
// table holds no clash, and a table with one (a new field spelled as an old
// one, or as an old one's numbered name) is found.
TEST(GlimraFieldNames, NoNameIsSpelledTwice)
{
    EXPECT_FALSE(glimraFieldClash(kGlimraFieldNames).has_value());
    QSet<QString> spellings;
    std::size_t count = 0;
    for (const GlimraFieldName &entry : kGlimraFieldNames) {
        for (int number = entry.numbered > 0 ? 1 : 0; number <= entry.numbered; ++number) {
            const QString name = number > 0 ? glimraName(entry.field, number) : glimraName(entry.field);
            spellings << name;
            ++count;
            const auto found = glimraFieldOfName(name);
            ASSERT_TRUE(found.has_value()) << name.toStdString();
            EXPECT_EQ(found->first, entry.field) << name.toStdString();
            EXPECT_EQ(found->second, number) << name.toStdString();
        }
    }
    EXPECT_EQ(std::size_t(spellings.size()), count);
    EXPECT_FALSE(glimraFieldOfName(s("weightoz")).has_value());
    EXPECT_FALSE(glimraFieldOfName(s("ToAddress7")).has_value());

    const struct {
        const char *name;
        std::vector<GlimraFieldName> table;
        std::optional<std::pair<GlimraField, int>> first;
        std::optional<std::pair<GlimraField, int>> second;
    } cases[] = {
        {"apart", {{GlimraField::WeightOz, "WeightOz", 0}, {GlimraField::Zone, "Zone", 0}}, {}, {}},
        {"a reply field spelled as a request field",
         {{GlimraField::WeightOz, "WeightOz", kGlimraRequestPackage},
          {GlimraField::Zone, "WeightOz", kGlimraReplySuccess}},
         std::pair{GlimraField::WeightOz, 0},
         std::pair{GlimraField::Zone, 0}},
        {"a field spelled as a numbered one",
         {{GlimraField::ToAddressLine, "ToAddress", kGlimraRequestPackage, 6},
          {GlimraField::ToName, "ToAddress3", kGlimraReplySuccess}},
         std::pair{GlimraField::ToAddressLine, 3},
         std::pair{GlimraField::ToName, 0}},
        {"a numbered field and a field of its base name",
         {{GlimraField::ToAddress, "ToAddress", kGlimraRequestPackage},
          {GlimraField::ToAddressLine, "ToAddress", kGlimraRequestPackage, 6}},
         {},
         {}},
        {"two numbered fields alike",
         {{GlimraField::CustomsWeight, "CustomsWeight", kGlimraRequestPackage, 5},
          {GlimraField::CustomsValue, "CustomsWeight", kGlimraRequestPackage, 2}},
         std::pair{GlimraField::CustomsWeight, 1},
         std::pair{GlimraField::CustomsValue, 1}},
        {"a name and its prefix", {{GlimraField::ToName, "To", 0}, {GlimraField::ToCity, "ToC", 0}}, {}, {}},
    };
    for (const auto &c : cases) {
        const std::optional<GlimraFieldClash> clash = glimraFieldClash(c.table);
        ASSERT_EQ(clash.has_value(), c.first.has_value()) << c.name;
        if (!clash)
            continue;
        EXPECT_EQ(std::pair(clash->first, clash->firstNumber), *c.first) << c.name;
        EXPECT_EQ(std::pair(clash->second, clash->secondNumber), *c.second) << c.name;
    }
}
