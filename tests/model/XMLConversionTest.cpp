// XML to property-list conversion, the XML builders and look-ups.
#include "model/XMLConversion.h"
#include "model/XMLDocument.h"
#include "platform/Decimal.h"
#include "platform/UserDefaults.h"

#include <QStringEncoder>
#include <QXmlStreamReader>
#include "ConsoleCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

QVariantMap parsed(const char *xml) { return rho_propertyListFromXMLFormat(QByteArray(xml)); }

QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> pairs)
{
    QVariantMap m;
    for (const auto &p : pairs)
        m.insert(p.first, p.second);
    return m;
}

QString s(const char *text) { return QString::fromUtf8(text); }

// A nesting of `depth` elements.
QByteArray deepDocument(int depth)
{
    QByteArray xml;
    // All levels are opened before any is closed, so depth 2 gives <d><d></d></d>; the outermost
    // element counts as level one, which is why 256 is read and 10000 is refused.
    for (int i = 0; i < depth; ++i)
        xml += "<d>";
    for (int i = 0; i < depth; ++i)
        xml += "</d>";
    return xml;
}

// One element <r> with `count` attributes.
QByteArray manyAttributes(int count)
{
    // Attribute names a0, a1, … are all distinct, so a long run cannot trip a duplicate-attribute
    // error; count 3 gives <r a0="1" a1="1" a2="1"/>, and each attribute becomes one key of r's
    // dictionary.
    QByteArray xml("<r");
    for (int i = 0; i < count; ++i)
        xml += " a" + QByteArray::number(i) + "=\"1\"";
    return xml + "/>";
}

// Nine entity levels each repeat the level below ten times, so &lol9; alone would stand for 10^9
// copies of "lol"; the converter has to refuse the DOCTYPE before expanding any of it.
const char *const kEntityExpansion =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE lolz [\n"
    " <!ENTITY lol \"lol\">\n"
    " <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
    " <!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">\n"
    " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
    " <!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">\n"
    " <!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">\n"
    " <!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">\n"
    " <!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">\n"
    " <!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">\n"
    " <!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">\n"
    "]>\n"
    "<lolz>&lol9;</lolz>";

// An external entity naming a local file; it is refused for its DOCTYPE, and the error text must
// never carry anything read from that file.
const char *const kExternalEntity = "<?xml version=\"1.0\"?>\n"
                                    "<!DOCTYPE r [ <!ENTITY x SYSTEM \"file:///etc/passwd\"> ]>\n"
                                    "<r>&x;</r>";

// Names of the root's child elements in order, read with an independent reader.
QStringList childNames(const QByteArray &xml)
{
    // Plain QXmlStreamReader rather than the code under test, so the builders' output is checked
    // for well-formedness by a separate parser.
    QXmlStreamReader reader(xml);
    QStringList names;
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        // Depth 1 is the root and depth 2 its direct children; deeper elements are counted but not
        // named, so <r><a><b/></a></r> gives only "a".
        if (reader.isStartElement()) {
            if (++depth == 2)
                names << reader.name().toString();
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    // A reader error fails the calling test, yet the names read before it are still returned.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return names;
}

} // namespace

TEST(XMLConversion, DocumentWithLeavesAttributesAndRepeatedChildren)
{
    // Leaf text becomes a string, an attribute joins its element's dictionary with the text kept
    // under the element's own name, and the repeated c becomes a list in document order.
    const QVariantMap result = parsed("<r><a>5</a><b k=\"v\">6</b><c>7</c><c>8</c></r>");
    const QVariantMap expected = map({{s("r"),
                                       map({{s("a"), s("5")},
                                            {s("b"), map({{s("k"), s("v")}, {s("b"), s("6")}})},
                                            {s("c"), QVariantList{s("7"), s("8")}}})}});
    EXPECT_EQ(result, expected);
}

TEST(XMLConversion, RepeatedChildrenKeepDocumentOrderAndMixedForms)
{
    const QVariantMap result = parsed("<r><i>one</i><i n=\"2\">two</i><i>three</i></r>");
    // Repeated i elements form one list even when one entry carries an attribute, so the list
    // mixes strings and a dictionary at their positions.
    const QVariantList items = result.value(s("r")).toMap().value(s("i")).toList();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0], QVariant(s("one")));
    EXPECT_EQ(items[1], QVariant(map({{s("n"), s("2")}, {s("i"), s("two")}})));
    EXPECT_EQ(items[2], QVariant(s("three")));
}

TEST(XMLConversion, HundredThousandRepeatedChildren)
{
    // A reply with a long list: every child comes through, in order.
    constexpr int count = 100000;
    QByteArray xml("<r>");
    for (int i = 0; i < count; ++i)
        xml += "<i>" + QByteArray::number(i) + "</i>";
    // A different sibling after the long run checks that j is still read once the list ends.
    xml += "<j>x</j></r>";
    const QVariantMap r = rho_propertyListFromXMLFormat(xml).value(s("r")).toMap();
    const QVariantList items = r.value(s("i")).toList();
    ASSERT_EQ(items.size(), count);
    // Stepping by 9973 samples indices 0, 9973, …, 99730: eleven checks without walking all 100000
    // entries.
    for (int i = 0; i < count; i += 9973)
        EXPECT_EQ(items.at(i), QVariant(QString::number(i))) << i;
    EXPECT_EQ(items.last(), QVariant(QString::number(count - 1)));
    EXPECT_EQ(r.value(s("j")), QVariant(s("x")));
}

TEST(XMLConversion, AttributesUpToTheLimitAreRead)
{
    // 256 attributes, the default ceiling itself, are all read: 256 keys, the last being a255.
    const QVariantMap r = rho_propertyListFromXMLFormat(manyAttributes(256)).value(s("r")).toMap();
    EXPECT_EQ(r.size(), 256);
    EXPECT_EQ(r.value(s("a255")), QVariant(s("1")));
    // A smaller limit of the caller's own.
    QVXMLParserDelegate strict(manyAttributes(3), QVXMLLimits{1024, 8, 2});
    EXPECT_FALSE(strict.parse());
    EXPECT_EQ(strict.lastError(), s("The XML element <r> carries more than 2 attributes."));
}

TEST(XMLConversion, WhiteSpaceAndEmptyElements)
{
    // White space between elements leaves nothing; leaf text is trimmed;
    // an element without text or attributes is an empty dictionary.
    const QVariantMap result = parsed("<r>\n  <a>  5 \n</a>\n  <e/>\n  <f></f>\n</r>");
    // "  5 \n" trims to "5", and <e/> and <f></f> give the same empty dictionary.
    EXPECT_EQ(result, map({{s("r"), map({{s("a"), s("5")}, {s("e"), QVariantMap()}, {s("f"), QVariantMap()}})}}));
}

TEST(XMLConversion, TextThatHasNoPlaceOfItsOwnIsKeptUnderTheElementName)
{
    // A server answering with a text-only root (as web services do) keeps
    // its value; the root stays a dictionary.
    EXPECT_EQ(parsed("<string>12345</string>"), map({{s("string"), map({{s("string"), s("12345")}})}}));
    EXPECT_EQ(parsed("<string xmlns=\"urn:x\">ok</string>"),
              map({{s("string"), map({{s("xmlns"), s("urn:x")}, {s("string"), s("ok")}})}}));
    // An empty root is an empty dictionary.
    EXPECT_EQ(parsed("<r/>"), map({{s("r"), QVariantMap()}}));
    // Text before a child element is kept beside the child.
    EXPECT_EQ(parsed("<r><m>Balance <b>5.00</b></m></r>"),
              map({{s("r"), map({{s("m"), map({{s("m"), s("Balance")}, {s("b"), s("5.00")}})}})}}));
    // An attribute of the element's own name is not overwritten by text.
    EXPECT_EQ(parsed("<r><n n=\"attr\">text</n></r>"), map({{s("r"), map({{s("n"), map({{s("n"), s("attr")}})}})}}));
}

TEST(XMLConversion, CDATAIsText)
{
    // CDATA is decoded as plain text, and text and CDATA that sit side by side are joined: "p" and
    // "q" give "pq".
    EXPECT_EQ(parsed("<r><a><![CDATA[x < y & z]]></a><b>p<![CDATA[q]]></b></r>"),
              map({{s("r"), map({{s("a"), s("x < y & z")}, {s("b"), s("pq")}})}}));
}

TEST(XMLConversion, NamesKeepTheirPrefixAndEntitiesAreDecoded)
{
    // Prefixes stay part of the key ("s:Envelope"), xmlns:s is kept like any other attribute, and
    // &amp; and &lt; are decoded.
    const QVariantMap result =
        parsed("<s:Envelope xmlns:s=\"urn:soap\"><s:Body><v>a &amp; b &lt; c</v></s:Body></s:Envelope>");
    EXPECT_EQ(
        result,
        map({{s("s:Envelope"), map({{s("xmlns:s"), s("urn:soap")}, {s("s:Body"), map({{s("v"), s("a & b < c")}})}})}}));
}

TEST(XMLConversion, StringFormReadsUTF8)
{
    // The QString overload keeps a non-ASCII letter intact on the way through.
    EXPECT_EQ(rho_propertyListFromXMLFormat(s("<r><a>Zo\u00eb</a></r>")),
              map({{s("r"), map({{s("a"), s("Zo\u00eb")}})}}));
}

TEST(XMLConversion, HostileOrBrokenDocumentsGiveAClearError)
{
    struct Case {
        const char *what;
        QByteArray xml;
        const char *reason; // part of the error description
    };
    // Cases whose reason is empty check only that parsing fails, not the wording of the message.
    const Case cases[] = {
        {"not XML", QByteArray("this is not XML"), ""},
        {"unclosed element", QByteArray("<r><a>1</r>"), ""},
        {"empty", QByteArray(), ""},
        {"entity expansion", QByteArray(kEntityExpansion), "Document type declarations are not accepted"},
        {"external entity", QByteArray(kExternalEntity), "Document type declarations are not accepted"},
        {"10,000 levels", deepDocument(10000), "nested deeper than 256 levels"},
        {"100,000 attributes", manyAttributes(100000), "The XML element <r> carries more than 256 attributes."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case goes through three entry points (the delegate, the throwing converter and the
        // NoExceptions form), and all three must refuse it.
        QVXMLParserDelegate delegate(c.xml);
        EXPECT_FALSE(delegate.parse());
        ASSERT_TRUE(delegate.lastError().has_value());
        EXPECT_FALSE(delegate.lastError()->isEmpty());
        EXPECT_TRUE(delegate.lastError()->contains(QString::fromUtf8(c.reason))) << delegate.lastError()->toStdString();
        // A failed parse leaves no partial property list behind.
        EXPECT_TRUE(delegate.plist().isEmpty());

        try {
            rho_propertyListFromXMLFormat(c.xml);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument &e) {
            const std::string message = e.what();
            // rfind with start 0 can only match at position 0, so this is a starts-with test on
            // the exception text.
            EXPECT_EQ(message.rfind("Unable to parse string as XML content, error description: ", 0), 0u) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
            // The external-entity case must not echo the named file's content in the message.
            EXPECT_EQ(message.find("root:"), std::string::npos) << "file content leaked";
        }
        // The non-throwing form signals the same failures with an empty optional.
        EXPECT_FALSE(rho_propertyListFromXMLFormatNoExceptions(c.xml).has_value());
    }
}

TEST(XMLConversion, FailuresAreLoggedOnlyWithDebugLogging)
{
    // Defaults are reset before and after, so a logDebugInfo flag set elsewhere cannot reach this
    // test, and the one set here cannot reach later tests.
    UserDefaults::resetStandardUserDefaults();
    QStringList g_messages;
    qsizetype quiet = 0;
    {
        // The capture lives only for this block, so its lines come only from the two calls inside
        // it.
        tolvane::test::ConsoleCapture console;
        // The unclosed "<r>" fails; with debug logging off nothing is printed, so quiet must stay
        // 0.
        EXPECT_FALSE(rho_propertyListFromXMLFormatNoExceptions(QByteArray("<r>")).has_value());
        quiet = console.lines().size();
        UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("logDebugInfo"));
        EXPECT_FALSE(rho_propertyListFromXMLFormatNoExceptions(QByteArray("<r>")).has_value());
        // Once the flag is on, the same failure must print exactly one line: "Invalid XML:"
        // followed by the description the exception carries.
        g_messages = console.lines();
    }
    UserDefaults::resetStandardUserDefaults();

    EXPECT_EQ(quiet, 0);
    ASSERT_EQ(g_messages.size(), 1);
    EXPECT_TRUE(g_messages.at(0).startsWith(QStringLiteral("Invalid XML:\nUnable to parse string as XML content")))
        << g_messages.at(0).toStdString();
}

TEST(XMLConversion, NestingWithinTheLimitIsRead)
{
    // 256 nested levels, the ceiling itself, must be accepted; with 10000 refused above, the limit
    // is inclusive.
    QVXMLParserDelegate delegate(deepDocument(256));
    // value_or gives an empty text when there is no error, so the failure message never reads an
    // empty optional.
    EXPECT_TRUE(delegate.parse()) << delegate.lastError().value_or(QString()).toStdString();
}

TEST(XMLConversion, SizeLimit)
{
    const QByteArray xml("<r><a>123456789</a></r>");
    // The document is 23 bytes: a limit of 22 fails with a "larger than" message, while a limit of
    // exactly 23 passes, so the size limit is inclusive too.
    QVXMLParserDelegate small(xml, QVXMLLimits{xml.size() - 1, 256});
    EXPECT_FALSE(small.parse());
    EXPECT_TRUE(small.lastError()->contains(QStringLiteral("larger than")));
    QVXMLParserDelegate exact(xml, QVXMLLimits{xml.size(), 256});
    EXPECT_TRUE(exact.parse());
}

TEST(XMLBuilding, OrderedKeysNullsAndValueTexts)
{
    const QVariantMap values = map({{s("a"), s("1")}, {s("b"), s("2")}, {s("c"), s("3")}});
    // The key list sets the child order; "missing" has no value and writes nothing, and c, left
    // off the list, is omitted.
    const QVXMLDocument ordered = qv_documentWithRootName(s("root"), values, {s("b"), s("a"), s("missing")});
    EXPECT_EQ(childNames(ordered.xmlData()), (QStringList{s("b"), s("a")}));
    EXPECT_EQ(ordered.characterEncoding(), s("UTF-8"));
    EXPECT_TRUE(ordered.xmlData().startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    // Read back below, 42 becomes "42", 1.5 becomes "1.5", true becomes "1", the Decimal becomes
    // "5.6" and "a<b&c" is escaped and decoded again unchanged.
    const QVariantMap mixed = map({{s("n"), 42},
                                   {s("x"), 1.5},
                                   {s("t"), true},
                                   {s("z"), QVariant::fromValue(nullptr)},
                                   {s("u"), QVariant()},
                                   {s("e"), s("a<b&c")},
                                   {s("d"), QVariant::fromValue(Decimal(5600, -3))}});
    const QVXMLDocument document =
        qv_documentWithRootName(s("req"), mixed, {s("z"), s("n"), s("x"), s("t"), s("u"), s("e"), s("d")});
    // z (a null) and u (an invalid QVariant) are listed but produce no element.
    EXPECT_EQ(childNames(document.xmlData()), (QStringList{s("n"), s("x"), s("t"), s("e"), s("d")}));
    // Read back through the converter.
    EXPECT_EQ(rho_propertyListFromXMLFormat(document.xmlData()),
              map({{s("req"),
                    map({{s("n"), s("42")},
                         {s("x"), s("1.5")},
                         {s("t"), s("1")},
                         {s("e"), s("a<b&c")},
                         {s("d"), s("5.6")}})}}));
}

TEST(XMLBuilding, NestedValuesBecomeTheirDescriptionText)
{
    // A list or dictionary is written as its description, every value
    // included: texts that need it in quotes, numbers as they are.
    const QVariantMap values = map({{s("l"), QVariantList{s("a"), 5}},
                                    {s("m"), map({{s("k"), s("v w")}, {s("n"), 1.5}})},
                                    {s("e"), QVariantList()},
                                    {s("q"), QVariantList{s("say \"hi\"")}}});
    // Description text: items on their own lines with a four-space indent, commas between list
    // items, "key = value;" for dictionaries; "v w" is quoted for its space, "a" and numbers are
    // not, and embedded quotes are backslash-escaped.
    const QVariantMap read = rho_propertyListFromXMLFormat(
        qv_documentWithRootName(s("r"), values, {s("l"), s("m"), s("e"), s("q")}).xmlData());
    const QVariantMap r = read.value(s("r")).toMap();
    EXPECT_EQ(r.value(s("l")), QVariant(s("(\n    a,\n    5\n)")));
    EXPECT_EQ(r.value(s("m")), QVariant(s("{\n    k = \"v w\";\n    n = 1.5;\n}")));
    EXPECT_EQ(r.value(s("e")), QVariant(s("(\n)")));
    EXPECT_EQ(r.value(s("q")), QVariant(s("(\n    \"say \\\"hi\\\"\"\n)")));
}

TEST(XMLBuilding, CharactersXMLCannotCarryAreLeftOut)
{
    // XML 1.0 allows no control characters but tab, line feed and carriage
    // return, and no U+FFFF or unpaired surrogate: a built document stays
    // well-formed and reads back with the rest of the text.
    QString text = s("a\x01"
                     "b\tc");
    // The text holds a, U+0001, b, tab, c, U+FFFF, an unpaired U+D800, d and an emoji; U+0001,
    // U+FFFF and U+D800 are dropped, while the tab and the emoji's surrogate pair are kept.
    text += QChar(0xFFFF);
    text += QChar(0xD800); // unpaired
    text += s("d\U0001F600");
    const QVXMLDocument document = qv_documentWithRootName(s("r"), map({{s("t"), text}}), {s("t")});
    EXPECT_EQ(childNames(document.xmlData()), QStringList{s("t")}); // read by an independent reader
    EXPECT_EQ(rho_propertyListFromXMLFormat(document.xmlData()),
              map({{s("r"), map({{s("t"), s("ab\tcd\U0001F600")}})}}));
}

TEST(XMLBuilding, DefaultOrderAndEmptyRoot)
{
    // With only a root name, the root exists and has no children.
    const QVXMLDocument empty = qv_documentWithRootName(s("Empty"));
    ASSERT_FALSE(empty.rootElement().isNull());
    EXPECT_EQ(empty.rootElement().name(), s("Empty"));
    EXPECT_TRUE(childNames(empty.xmlData()).isEmpty());

    // Without a key list every key is written; only the count is checked, not the order.
    const QVXMLDocument all = qv_documentWithRootName(s("r"), map({{s("b"), s("2")}, {s("a"), s("1")}}));
    EXPECT_EQ(childNames(all.xmlData()).size(), 2);

    QVXMLDocument document = qv_documentWithRootName(s("r"));
    QVXMLNode root = document.rootElement();
    // The second attach writes only k, as the key list asks, so j never appears and the two k
    // children read back as the list ["v", "w"].
    qv_attachElementDictionary(root, map({{s("k"), s("v")}}));
    qv_attachElementDictionary(root, map({{s("k"), s("w")}, {s("j"), s("x")}}), {s("k")});
    EXPECT_EQ(rho_propertyListFromXMLFormat(document.xmlData()),
              map({{s("r"), map({{s("k"), QVariantList{s("v"), s("w")}}})}}));
}

TEST(XMLLookup, XPathAnswersTheLastMatch)
{
    QString error;
    // fromData returns an optional document and reports why through the error out-parameter.
    const auto document =
        QVXMLDocument::fromData("<r><item><id>1</id></item><item><id>2</id></item><other a=\"x\"/></r>", &error);
    ASSERT_TRUE(document.has_value()) << error.toStdString();
    const QVXMLNode root = document->rootElement();

    // "//item/id" matches two nodes and the last one, "2", is returned; relative "item" likewise
    // gives the second item, whose string value is its text "2", and "@a" yields the attribute
    // node.
    const QVXMLNode last = qv_nodeForXPath(root, s("//item/id"));
    ASSERT_FALSE(last.isNull());
    EXPECT_EQ(last.stringValue(), s("2"));
    EXPECT_EQ(qv_nodeForXPath(root, s("item")).stringValue(), s("2"));
    EXPECT_EQ(qv_nodeForXPath(root, s("other/@a")).stringValue(), s("x"));
    EXPECT_TRUE(qv_nodeForXPath(root, s("//nothing")).isNull());
    // A malformed expression, an expression that yields a number rather than nodes, and a null
    // context node all give a null node instead of an error.
    EXPECT_TRUE(qv_nodeForXPath(root, s("//item[")).isNull());
    EXPECT_TRUE(qv_nodeForXPath(root, s("count(//item)")).isNull());
    EXPECT_TRUE(qv_nodeForXPath(QVXMLNode(), s("//item")).isNull());

    // qv_elementForName returns the first direct child of that name, unlike the XPath look-up,
    // which returns the last match.
    const QVXMLNode first = qv_elementForName(root, s("item"));
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.stringValue(), s("1"));
    EXPECT_TRUE(qv_elementForName(root, s("id")).isNull()); // not a direct child
}

TEST(XMLLookup, BuiltDocumentsCanBeSearched)
{
    QVXMLDocument document = qv_documentWithRootName(s("r"), map({{s("a"), s("1")}}), {s("a")});
    // A document built by the builders answers an absolute path the same way as a parsed one.
    EXPECT_EQ(qv_nodeForXPath(document.rootElement(), s("/r/a")).stringValue(), s("1"));
}

TEST(XMLLookup, HostileDocumentsAreRefused)
{
    struct Case {
        const char *what;
        QByteArray xml;
    };
    const Case cases[] = {
        {"not XML", QByteArray("not < xml")},
        {"empty", QByteArray()},
        {"entity expansion", QByteArray(kEntityExpansion)},
        {"external entity", QByteArray(kExternalEntity)},
        {"10,000 levels", deepDocument(10000)},
        {"100,000 attributes", manyAttributes(100000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        // fromData refuses the same hostile inputs with a non-empty error that never carries text
        // from the file named by the external entity.
        EXPECT_FALSE(QVXMLDocument::fromData(c.xml, &error).has_value());
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(error.contains(QStringLiteral("root:")));
    }
    QString error;
    // The third argument is a byte limit: "<r/>" is 4 bytes, so a limit of 3 refuses it.
    EXPECT_FALSE(QVXMLDocument::fromData("<r/>", &error, 3).has_value());
    EXPECT_TRUE(error.contains(QStringLiteral("larger than")));
}

TEST(XMLConversion, OutsideDocumentsAreDecodedOnceAsUnicodeOnly)
{
    const QString text = s("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r a=\"Zoë\"/>");
    // WriteBom puts a byte-order mark first, so mid(2) below gives the same text with its mark
    // removed.
    QStringEncoder little(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QByteArray utf16 = little.encode(text);
    const struct {
        const char *name;
        QByteArray bytes;
        bool decoded;
        const char *reasonPart;
    } cases[] = {
        {"UTF-16 with its mark", utf16, true, ""},
        {"UTF-16 without a mark", utf16.mid(2), true, ""},
        {"UTF-8 declaring UTF-16", text.toUtf8(), true, ""},
        {"UTF-8 with its mark", "\xEF\xBB\xBF<r a=\"Zo\xC3\xAB\"/>", true, ""},
        {"UTF-7 declared", "<?xml version=\"1.0\" encoding=\"UTF-7\"?><r/>", false, "\"UTF-7\""},
        {"declared in single quotes", "<?xml version='1.0' encoding='windows-1252'?><r/>", false, "\"windows-1252\""},
        {"UTF-32 mark", QByteArray("\x00\x00\xFE\xFF\x00\x00\x00<", 8), false, "UTF-32"},
        {"bad UTF-8", "<r a=\"\xFF\"/>", false, "not valid UTF-8"},
        {"odd UTF-16", utf16 + "x", false, "odd number of bytes"},
        {"NUL", QByteArray("<r>\0</r>", 8), false, "NUL"},
    };
    // Only UTF-8 and UTF-16 are decoded, with or without a mark and whatever the declaration says;
    // any other declared encoding is refused with its name quoted, and a UTF-32 mark, invalid
    // UTF-8, an odd UTF-16 length and a NUL are refused too.
    for (const auto &c : cases) {
        QString error;
        const std::optional<QString> decoded = qv_decodedXMLDocument(c.bytes, &error);
        EXPECT_EQ(decoded.has_value(), c.decoded) << c.name << ": " << error.toStdString();
        EXPECT_TRUE(error.contains(s(c.reasonPart))) << c.name << ": " << error.toStdString();
        if (!decoded)
            continue;
        // The decoded text is read as it is, whatever its declaration says.
        QVXMLParserDelegate parser(*decoded);
        ASSERT_TRUE(parser.parse()) << c.name << ": " << parser.lastError().value_or(QString()).toStdString();
        // Every decoded case must give back the attribute a as "Zoë".
        EXPECT_EQ(parser.plist().value(s("r")).toMap().value(s("a")).toString(), s("Zoë")) << c.name;
    }
}
